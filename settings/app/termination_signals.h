#pragma once
// SIGINT, SIGTERM and SIGHUP end the message loop instead of the process, so the program
// still closes the scanner on its way out.

#include <QObject>

class QSocketNotifier;

namespace ostrivel {

class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

 Q_SIGNALS:
  void received(int signal);

 private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace ostrivel

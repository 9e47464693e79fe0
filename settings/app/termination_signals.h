#pragma once
// SIGINT, SIGTERM and SIGHUP end the message loop instead of the process, so the program
// still closes the scanner on its way out.

#include <QObject>

#include "ce/unique_fd.h"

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
  // The handler writes to the number of writeEnd_, which outlives the handler's installation.
  ce::UniqueFd readEnd_;
  ce::UniqueFd writeEnd_;
};

}  // namespace ostrivel

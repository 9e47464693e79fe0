/*
 * Polls for the terminal on a worker thread and posts one report per round, carrying the indicator
 * state from round to round. Start runs Execute through the spawner, and Stop, which the
 * destructor also calls, ends the loop and waits for it.
 */
#include "thread_chek_tsd.h"

#include "picture_files.h"

namespace installer {

ThreadChekTSD::ThreadChekTSD(Probe probe, const ListSnapshot& lists, std::filesystem::path exeDir,
                             std::unique_ptr<WorkerPause> pause, Post post, Terminals terminals)
    : probe_(std::move(probe)), lists_(lists), exeDir_(std::move(exeDir)), pause_(std::move(pause)),
      post_(std::move(post)), terminals_(std::move(terminals)) {}

ThreadChekTSD::~ThreadChekTSD() { Stop(); }

bool ThreadChekTSD::Start(const WorkerSpawner& spawn) {
  return spawn(thread_, [this] { Execute(); }, "ThreadChekTSD");
}

void ThreadChekTSD::Stop() {
  // The request must precede the join, or the loop would never end; joinable() makes a repeated
  // Stop harmless.
  pause_->RequestStop();
  if (thread_.joinable()) thread_.join();
}

const QImage& ThreadChekTSD::Picture(int picture) {
  QImage& image = pictures_[picture];
  // A failed load stays null, so it is tried again at the next request.
  if (image.isNull()) image = LoadPicture(ResourceFile(exeDir_, PresencePicture(picture)));
  return image;
}

void ThreadChekTSD::Execute() {
  int state = 1;
  while (!pause_->StopRequested()) {
    Report report;
    if (terminals_.list) {
      report.listed = true;
      // A failed listing leaves no partial entries, and the poll still goes on.
      if (!terminals_.list(&report.terminals, &report.listError)) report.terminals.clear();
    }
    ListTexts asked = lists_.Get();
    report.device = asked.device;
    // Aimed before the probe, on the same thread, so the check reaches the terminal recorded in
    // the report.
    if (terminals_.aim) terminals_.aim(asked.device);
    bool present = probe_(asked.model);
    // The lists may have changed during the check; the button follows what they show now.
    ListTexts texts = lists_.Get();
    PresenceStep step = NextPresenceStep(state, present, texts.brend, texts.model);
    state = step.state;
    report.picture = step.picture;
    if (step.picture != 0) report.image = Picture(step.picture);
    report.button = step.button;
    report.status = step.status;
    post_(std::move(report));
    pause_->Pause(kPresencePause);
  }
}

}  // namespace installer

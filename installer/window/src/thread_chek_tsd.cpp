/*
 * Runs the presence loop on a worker thread: probe the chosen model, let NextPresenceStep decide
 * what changes, attach the picture if one is due, post the report and pause. The spinner state and
 * the picture cache belong to that thread alone and need no lock. Stop raises the flag in the
 * pause object and joins, so a probe under way is finished and still posted first.
 */
#include "thread_chek_tsd.h"

#include "picture_files.h"

namespace installer {

ThreadChekTSD::ThreadChekTSD(Probe probe, const ListSnapshot& lists, std::filesystem::path exeDir,
                             std::unique_ptr<WorkerPause> pause, Post post)
    : probe_(std::move(probe)), lists_(lists), exeDir_(std::move(exeDir)), pause_(std::move(pause)),
      post_(std::move(post)) {}

ThreadChekTSD::~ThreadChekTSD() { Stop(); }

bool ThreadChekTSD::Start(const WorkerSpawner& spawn) {
  return spawn(thread_, [this] { Execute(); }, "ThreadChekTSD");
}

void ThreadChekTSD::Stop() {
  pause_->RequestStop();
  if (thread_.joinable()) thread_.join();
}

const QImage& ThreadChekTSD::Picture(int picture) {
  QImage& image = pictures_[picture];
  // operator[] has put a null image there at first use; a failed load leaves it null, which is
  // what brings the retry.
  if (image.isNull()) image = LoadPicture(ResourceFile(exeDir_, PresencePicture(picture)));
  return image;
}

void ThreadChekTSD::Execute() {
  // Local, so each run begins at the spinner and a connected terminal gets its check mark at the
  // first poll.
  int state = 1;
  while (!pause_->StopRequested()) {
    bool present = probe_(lists_.Get().model);
    // The lists may have changed during the check; the button follows what they show now.
    ListTexts texts = lists_.Get();
    PresenceStep step = NextPresenceStep(state, present, texts.brend, texts.model);
    state = step.state;
    Report report;
    report.picture = step.picture;
    if (step.picture != 0) report.image = Picture(step.picture);
    report.button = step.button;
    report.status = step.status;
    post_(std::move(report));
    // The result can be ignored: the loop's condition sees the same stop.
    pause_->Pause(kPresencePause);
  }
}

}  // namespace installer

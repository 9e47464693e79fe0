/*
 * Turns one poll's answer into the indicator's next state, and a picture number into its path.
 * Nothing is kept between calls: the caller passes the returned state into the next one.
 */
#include "presence_states.h"

#include "installer/install_workflow.h"

namespace installer {

PresenceStep NextPresenceStep(int state, bool present, const std::string& brend, const std::string& model) {
  PresenceStep step;
  if (present) {
    step.state = kCheckMarkState;
    // 0 once the check mark is up, so a terminal that stays connected causes no new picture.
    step.picture = state == kCheckMarkState ? 0 : kCheckMarkState;
    step.button = brend != kMakerPlaceholder && model != kModelPlaceholder ? ButtonRule::Enable : ButtonRule::Unchanged;
    step.status = kConnectedText;
    return step;
  }
  // After the check mark the spinner starts over: state 10 gives frame 1 and next state 2. Frame 4
  // wraps to state 1.
  int frame = state == kCheckMarkState ? 1 : state;
  step.picture = frame;
  step.state = frame == 4 ? 1 : frame + 1;
  step.button = ButtonRule::Disable;
  step.status = kConnectText;
  return step;
}

std::string PresencePicture(int picture) {
  if (picture == kCheckMarkState) return "Resources/Picture/SignCheck64.bmp";
  return "Resources/Picture/spinner" + std::to_string(picture) + ".bmp";
}

}  // namespace installer

#pragma once
// The presence monitor's indicator states, one poll at a time: 1..4 the spinner frame to show
// next while no terminal answers, 10 the check mark shown.

#include <string>

namespace installer {

inline constexpr int kCheckMarkState = 10;
inline constexpr const char* kConnectedText = "ТСД подключен.";
inline constexpr const char* kConnectText = "Подключите терминал сбора данных к ПК.";

enum class ButtonRule { Unchanged, Enable, Disable };

struct PresenceStep {
  int state = 1;         // the state after this poll
  int picture = 0;       // picture to load: 1..4 a spinner, kCheckMarkState the check mark, 0 none
  ButtonRule button = ButtonRule::Unchanged;
  const char* status = nullptr;
};

// One poll: `present` is the presence check's answer; the lists count as chosen when their
// texts are not the placeholders.
PresenceStep NextPresenceStep(int state, bool present, const std::string& brend, const std::string& model);

// "Resources/Picture/spinner<n>.bmp" or ".../SignCheck64.bmp", relative to ExeDir.
std::string PresencePicture(int picture);

}  // namespace installer

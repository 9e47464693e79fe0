#pragma once
// How a program asks the link manager, over a Unix stream socket in the user's runtime
// folder ($XDG_RUNTIME_DIR/orvel-rapi-link unless the manager was told another path).
//
// One request per connection: the program sends one line, the manager answers and closes;
// after a SESSION answer the connection stays open while the program keeps the session (it
// closes it with the session), and the manager sends ENDED <why> on it, then shuts the session
// down, when the device leaves.
// Lines are UTF-8, end with '\n', and their fields are separated by one tab; no field holds a
// tab or a control character (the manager replaces those of a device's texts with '?').
//
//   LIST                 ->  DEVICE <name> <model> <platform> <os> <dialect> <address> <since>
//                                   <guid> <state>        one line per device, then
//                            END
//   OPEN                 ->  SESSION <dialect> <name> <guid> <address>
//   OPEN <selector>          with the session's connected socket passed on the same message
//                            (SCM_RIGHTS), or
//                            ERROR <why>;
//                        ->  later, while the session is kept: ENDED <why>
//   LINK ADD <interface> <pc> <device> <kind>
//                        ->  OK, or ERROR <why>; root alone: the manager listens on <pc>
//                            bound to <interface> and wakes <device> there; <kind> is rndis
//                            (a USB network link) or ppp (an older device's serial line)
//   LINK REMOVE <interface>  ->  OK, or ERROR <why>; the devices that came on it are ended
//   anything else        ->  ERROR <why>
//
// <os> is MAJOR.MINOR, <dialect> RAPI1 or RAPI2, <address> A.B.C.D, <since> the UTC time the
// device came (YYYY-MM-DDTHH:MM:SSZ), <guid> "-" for an older device, which sends none,
// <state> "connected", "unlock it on the device" or "locked: <why>". <selector> is a device's
// name (ASCII letters without regard to case), its GUID or its address; without one the only
// device connected is taken.
//
// Only the manager's own user and root are answered (SO_PEERCRED); the program likewise checks
// that the manager is its own user or root.

#include <cstddef>

namespace rapi::link::request {

inline constexpr const char* kSocketName = "orvel-rapi-link";
inline constexpr const char* kList = "LIST";
inline constexpr const char* kOpen = "OPEN";
inline constexpr const char* kDevice = "DEVICE";
inline constexpr const char* kEnd = "END";
inline constexpr const char* kSession = "SESSION";
inline constexpr const char* kError = "ERROR";
inline constexpr const char* kEnded = "ENDED";
inline constexpr const char* kLink = "LINK";
inline constexpr const char* kLinkAdd = "ADD";
inline constexpr const char* kLinkRemove = "REMOVE";
inline constexpr const char* kOk = "OK";
inline constexpr size_t kMaxRequestBytes = 1024;
inline constexpr size_t kMaxAnswerBytes = 256 * 1024;
inline constexpr size_t kDeviceFields = 10;  // DEVICE and its nine fields

}  // namespace rapi::link::request

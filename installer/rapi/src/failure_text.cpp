#include "installer/failure_text.h"

#include <cstdlib>

#include "rapi/rapi.h"

namespace installer {

std::string TerminalName() {
  const char* set = std::getenv(rapi::kRapiDeviceVariable);
  return set != nullptr && *set != '\0' ? std::string("the terminal \"") + set + "\"" : std::string("the terminal");
}

std::string TerminalErrorText(uint32_t code) {
  const char* text = nullptr;
  switch (code) {
    case rapi::kErrorFileNotFound: text = "The system cannot find the file specified"; break;
    case rapi::kErrorPathNotFound: text = "The system cannot find the path specified"; break;
    case rapi::kErrorAccessDenied: text = "Access is denied"; break;
    case rapi::kErrorInvalidHandle: text = "The handle is invalid"; break;
    case rapi::kErrorWriteFault: text = "The system cannot write to the specified device"; break;
    case rapi::kErrorGenFailure: text = "A device attached to the system is not functioning"; break;
    case rapi::kErrorFileExists: text = "The file exists"; break;
    case rapi::kErrorInvalidParameter: text = "The parameter is incorrect"; break;
    case rapi::kErrorDiskFull: text = "There is not enough space on the disk"; break;
    case rapi::kErrorAlreadyExists: text = "Cannot create a file when that file already exists"; break;
    case rapi::kErrorFilenameExcedRange: text = "The filename or extension is too long"; break;
    case rapi::kErrorNotConnected: text = "The connection to the terminal is lost"; break;
    case rapi::kErrorTimeout: text = "The terminal did not answer in time"; break;
    case rapi::kErrorDeviceNotConnected: text = "The terminal was unplugged or its link went down"; break;
    case rapi::kErrorNotReady: text = "The terminal is locked: unlock it on its screen"; break;
    case rapi::kErrorInvalidPassword:
      text = "The terminal is locked and did not take the PC's password (the link manager's --password-file)";
      break;
    case rapi::kErrorDevNotExist: text = "No such terminal is connected to this PC"; break;
    case rapi::kErrorServiceNotActive: text = "No link manager answers (start rapi-link-manager or its service)"; break;
    default: break;
  }
  std::string number = std::to_string(code);
  return text != nullptr ? std::string(text) + " (error " + number + ")" : "unknown error " + number;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace installer

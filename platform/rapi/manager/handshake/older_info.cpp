/*
 * Converts an older device's information packet between its bytes and OlderInfo. Numbers sit at
 * fixed places in the first 36 bytes, and three offsets there point to zero-terminated UTF-16
 * names. Decoding checks the packet's size once, which covers the fixed part, and then NameAt
 * checks each name on its own; encoding lays out the fixed part first and lets PutName append the
 * names and fill in their offsets.
 */
#include "rapi/older_info.h"

#include "ce/byte_order.h"
#include "ce/code_page.h"
#include "rapi/handshake_layout.h"

namespace rapi::link {
namespace {

bool NameAt(std::span<const uint8_t> packet, size_t offsetAt, const char* field, std::string* out,
            std::string* why) {
  // Reads four bytes unchecked, so the packet must already be known to reach past offsetAt + 3;
  // DecodeOlderInfo's size check sees to that.
  const uint32_t offset = ce::GetLE32(&packet[offsetAt]);
  if (offset >= packet.size()) {
    *why = std::string(field) + ": offset " + std::to_string(offset) + " past the packet of " +
           std::to_string(packet.size()) + " bytes";
    return false;
  }
  std::u16string name;
  for (size_t at = offset;; at += 2) {
    // Checked for every character, as the terminator may be missing. In a packet of 40 bytes, an
    // offset of 38 allows one character; if that isn't zero, the next would end at 42 and the name
    // is refused.
    if (at + 2 > packet.size()) {
      *why = std::string(field) + ": not zero-terminated within the packet";
      return false;
    }
    char16_t c = static_cast<char16_t>(ce::GetLE16(&packet[at]));
    if (c == 0) break;
    // Comes after the test for zero, so a name of exactly kMaxOlderNameChars characters still
    // passes.
    if (name.size() == kMaxOlderNameChars) {
      *why = std::string(field) + ": longer than " + std::to_string(kMaxOlderNameChars) + " characters";
      return false;
    }
    name.push_back(c);
  }
  std::optional<std::string> utf8 = ce::Utf16ToUtf8(name);
  if (!utf8) {
    *why = std::string(field) + ": not valid UTF-16";
    return false;
  }
  *out = std::move(*utf8);
  return true;
}

void PutName(std::vector<uint8_t>& packet, size_t offsetAt, const std::u16string& name) {
  // The name starts where the packet now ends, so the offset has to be stored before anything is
  // appended. With "PDA" as the first name, its offset is 36, it takes 8 bytes, and the next
  // name's offset is 44.
  ce::PutLE32(&packet[offsetAt], static_cast<uint32_t>(packet.size()));
  for (char16_t c : name) {
    packet.push_back(static_cast<uint8_t>(c));
    packet.push_back(static_cast<uint8_t>(c >> 8));
  }
  packet.push_back(0);
  packet.push_back(0);
}

}  // namespace

bool DecodeOlderInfo(std::span<const uint8_t> packet, OlderInfo* info, std::string* why) {
  // The lower bound, 0x24 = 36, is just enough for the last offset field at 32 to 35, so the fixed
  // reads below stay inside the packet.
  if (packet.size() < kOlderInfoMin || packet.size() >= kOlderChallengeMin) {
    *why = "information packet of " + std::to_string(packet.size()) + " bytes";
    return false;
  }
  info->osMajor = packet[kOlderOsMajorAt];
  info->osMinor = packet[kOlderOsMinorAt];
  info->build = ce::GetLE16(&packet[kOlderBuildAt]);
  info->processor = ce::GetLE16(&packet[kOlderProcessorAt]);
  info->partnerId = ce::GetLE32(&packet[kOlderPartnerIdAt]);
  info->secondPartnerId = ce::GetLE32(&packet[kOlderSecondPartnerIdAt]);
  return NameAt(packet, kOlderNameOffsetAt, "device name", &info->name, why) &&
         NameAt(packet, kOlderPlatformOffsetAt, "platform name", &info->platform, why) &&
         NameAt(packet, kOlderModelOffsetAt, "model name", &info->model, why);
}

std::vector<uint8_t> EncodeOlderInfo(const OlderInfo& info) {
  std::optional<std::u16string> name = ce::Utf8ToUtf16(info.name);
  std::optional<std::u16string> platform = ce::Utf8ToUtf16(info.platform);
  std::optional<std::u16string> model = ce::Utf8ToUtf16(info.model);
  if (!name || !platform || !model) return {};
  std::vector<uint8_t> packet(kOlderNamesAt, 0);
  packet[kOlderOsMajorAt] = info.osMajor;
  packet[kOlderOsMinorAt] = info.osMinor;
  ce::PutLE16(&packet[kOlderBuildAt], info.build);
  ce::PutLE16(&packet[kOlderProcessorAt], info.processor);
  ce::PutLE32(&packet[kOlderPartnerIdAt], info.partnerId);
  ce::PutLE32(&packet[kOlderSecondPartnerIdAt], info.secondPartnerId);
  PutName(packet, kOlderNameOffsetAt, *name);
  PutName(packet, kOlderPlatformOffsetAt, *platform);
  PutName(packet, kOlderModelOffsetAt, *model);
  // A header this large would be read as a password challenge, not as a packet's size. The names
  // share what is left: 36 bytes, three terminators of 2 and 234 characters make 510, while one
  // more character makes 512 and is refused.
  if (packet.size() >= kOlderChallengeMin) return {};
  return packet;
}

}  // namespace rapi::link

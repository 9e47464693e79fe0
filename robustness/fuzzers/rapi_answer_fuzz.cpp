// The Remote API's answer decoder fed whatever a device might send: the first input byte picks
// the dialect and the answer's kind, the rest is the answer's body. Besides reading nothing past
// the body, what decodes must encode again and read back to the same bytes: the encoder and
// the decoder share one layout, and this keeps them agreeing on every input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "rapi/wire/calls.h"

namespace {

using namespace rapi::wire;

template <class Answer>
void RoundTrip(Dialect dialect, ByteView body, Answer blank = {}) {
  Answer answer = blank;
  if (!DecodeAnswer(dialect, body, &answer).ok()) return;
  // A decoded record is written whole (560 bytes for at least 40 read), names gain their zero.
  std::vector<uint8_t> first(16 * body.size() + 1024), second(first.size());
  FrameWriter once(first);
  if (!EncodeAnswer(dialect, answer, once)) std::abort();
  auto frame = once.Finish();
  Answer again = blank;
  if (!DecodeAnswer(dialect, frame.subspan(kFrameHeaderSize), &again).ok()) std::abort();
  FrameWriter twice(second);
  if (!EncodeAnswer(dialect, again, twice)) std::abort();
  auto frameAgain = twice.Finish();
  if (frameAgain.size() != frame.size() || !std::equal(frame.begin(), frame.end(), frameAgain.begin()))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Dialect dialect = (data[0] & 0x80) != 0 ? Dialect::Rapi2 : Dialect::Rapi1;
  // Exactly the body, so that a read past it is a heap overflow.
  std::vector<uint8_t> copy(data + 1, data + size);
  ByteView body(copy);
  FindAllFilesAnswer listing;
  listing.flags = find_all::kName | find_all::kAttributes;
  switch (data[0] & 0x0f) {
    case 0: RoundTrip<ResultAnswer>(dialect, body); break;
    case 1: RoundTrip<WriteFileAnswer>(dialect, body); break;
    case 2: RoundTrip<ReadFileAnswer>(dialect, body); break;
    case 3: RoundTrip<RegOpenKeyAnswer>(dialect, body); break;
    case 4: RoundTrip<RegCreateKeyAnswer>(dialect, body); break;
    case 5: RoundTrip<CreateProcessAnswer>(dialect, body); break;
    case 6: RoundTrip<FindAllFilesAnswer>(dialect, body, listing); break;
    case 7: RoundTrip<FindFileAnswer>(dialect, body); break;
    case 8: RoundTrip<RegQueryValueAnswer>(dialect, body); break;
    case 9: RoundTrip<RegEnumKeyAnswer>(dialect, body); break;
    case 10: RoundTrip<RegEnumValueAnswer>(dialect, body); break;
    default: {
      // Every flag set: the longest entries.
      FindAllFilesAnswer everything;
      everything.flags = 0xff;
      RoundTrip<FindAllFilesAnswer>(dialect, body, everything);
    }
  }
  return 0;
}

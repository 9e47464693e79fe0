// Bodies that lie: lengths past the end, counts that overrun, odd UTF-16, missing zeros, bad
// markers, and a RAPI1 answer whose flag carries an HRESULT. Each must give its fault and
// never read past the body: the bodies are copied into buffers of exactly their size, so the
// AddressSanitizer tree catches a read beyond.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "rapi/wire/calls.h"
#include "wire_bytes.h"

namespace rapi::wire {
namespace {

using namespace testing;  // NOLINT: the byte builders

// Drives the decoders with damaged bodies and the frame writer with messages too big for it. A
// table pairs a body with the fault it must give and a closure that picks the dialect and message
// type, so a single parameterized test can run answers and requests alike. Answers are decoded
// straight from their bytes, while requests first have their command read and then their fields,
// both from one reader. The plain tests that follow cover what the table can't express: the
// HRESULT and field values that come out of a decode, and a writer that must refuse instead of
// sending a piece.
constexpr auto R1 = Dialect::Rapi1;
constexpr auto R2 = Dialect::Rapi2;

// One row of the table. The message type is known only inside the closure, which lets rows for
// different answers and requests share one vector.
struct BadBody {
  std::string name;
  Bytes body;
  Fault expected;
  // Takes the bytes as an argument instead of capturing the body, so that the test can hand it an
  // exactly sized copy.
  std::function<Outcome(ByteView)> decode;
};

// The blank answer supplies what the decoder must know beforehand and the body does not carry,
// such as the flags of a file listing. Other rows leave it default-constructed.
template <class Answer>
BadBody Answer_(std::string name, Dialect d, Bytes body, Fault expected, Answer blank = {}) {
  // Captures by value, because the dialect and the blank are gone by the time the test runs the
  // closure.
  return {std::move(name), std::move(body), expected,
          [=](ByteView b) {
            // The captured blank is const inside the closure, so decoding fills a fresh copy and
            // every run starts from the same state.
            Answer a = blank;
            return DecodeAnswer(d, b, &a);
          }};
}

// Decodes in two steps over one reader: ReadCall takes the command word, and DecodeRequest goes on
// from where it stopped. The call that was read is not compared with Request here, so a new row
// must pair its command number with the right type by hand.
template <class Request>
BadBody Request_(std::string name, Dialect d, Bytes body, Fault expected) {
  return {std::move(name), std::move(body), expected, [=](ByteView b) {
            BodyReader reader(b);
            // ReadCall gives no Outcome, so a command that is cut short or unknown takes its fault
            // from the reader, and the fields are never tried.
            if (!ReadCall(d, reader)) return Outcome{reader.fault()};
            Request r{};
            return DecodeRequest(d, reader, &r);
          }};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in BadBody's namespace.
// Without it a failing row would be printed as raw object bytes.
void PrintTo(const BadBody& c, std::ostream* os) { *os << c.name; }

// An answer preset with the flags that decide which fields a listed entry has. The decoder takes
// them from here, since the same bytes mean different things under different flags.
FindAllFilesAnswer Listing(uint32_t flags) {
  FindAllFilesAnswer a;
  a.flags = flags;
  return a;
}

// A row's body is well formed up to the field under test, because an earlier error would give its
// own fault first. RAPI1 answers open with the flag word, which RAPI2 answers lack, so the same
// case needs one word more in RAPI1.
std::vector<BadBody> Cases() {
  constexpr uint32_t kNameOnly = find_all::kName;
  // The find record rows turn on one size: 40 bytes of fields and 260 two-byte units make 560. A
  // size of 600 or 36 is BadSize even with all its bytes present, while 560 with 100 bytes left is
  // CountOverrun. The unterminated row has the right size, but 520 bytes of 0x41 fill all 260
  // units and leave no zero. String counts differ by form: RAPI2 strings and RAPI1 optional
  // strings count bytes, plain RAPI1 strings count characters.
  return {
      // Answers, as the PC reads them.
      Answer_<ResultAnswer>("EmptyBody", R2, {}, Fault::Truncated),
      Answer_<ResultAnswer>("Rapi1FlagOnly", R1, Le(0), Fault::Truncated),
      Answer_<ResultAnswer>("Rapi1FlagWithoutItsHresult", R1, Le(1), Fault::Truncated),
      Answer_<ResultAnswer>("Rapi1FlagNeitherZeroNorOne", R1, Cat({Le(2), Le(0), Le(1)}), Fault::BadMarker),
      Answer_<ResultAnswer>("ResultCutShort", R2, Cat({Le(0), Hex("0100")}), Fault::Truncated),
      Answer_<RegOpenKeyAnswer>("OpenedKeyMissing", R2, Cat({Le(0), Le(0)}), Fault::Truncated),
      Answer_<RegCreateKeyAnswer>("DispositionMissing", R1, Cat({Le(0), Le(0), Le(0), Le(0x10a)}), Fault::Truncated),
      Answer_<ReadFileAnswer>("ReadLengthPastTheEnd", R2, Cat({Le(0), Le(1), Le(100), Hex("616263")}),
                              Fault::CountOverrun),
      Answer_<ReadFileAnswer>("ReadLengthHuge", R1, Cat({Le(0), Le(0), Le(1), Le(0xFFFFFFFFu)}), Fault::CountOverrun),
      Answer_<CreateProcessAnswer>("ProcessInformationOfTwelveBytes", R1,
                                   Cat({Le(0), Le(0), Le(1), Le(1), Le(12), Le(1), Le(1), Le(2), Le(3)}),
                                   Fault::BadSize),
      Answer_<CreateProcessAnswer>("StartedButNoProcessInformation", R2, Cat({Le(0), Le(1)}), Fault::Truncated),
      Answer_<CreateProcessAnswer>("OptionalMarkerOfSeven", R1, Cat({Le(0), Le(0), Le(1), Le(7)}), Fault::BadMarker),
      // A count of entries no body could hold is refused before anything is made for them.
      Answer_<FindAllFilesAnswer>("ListingCountHuge", R1, Cat({Le(0), Le(0x40000000u), Le(2), Wide(u"a")}),
                                  Fault::CountOverrun, Listing(kNameOnly)),
      Answer_<FindAllFilesAnswer>("ListedNameCountOverruns", R1, Cat({Le(0), Le(1), Le(0x7FFFFFFFu), Wide(u"a")}),
                                  Fault::CountOverrun, Listing(kNameOnly)),
      Answer_<FindAllFilesAnswer>("ListedNameOddBytes", R2, Cat({Le(0), Le(0), Le(1), Le(3), Hex("610000")}),
                                  Fault::OddTextLength, Listing(kNameOnly)),
      Answer_<FindAllFilesAnswer>("ListingWithoutFieldsYetCounted", R2, Cat({Le(0), Le(0), Le(5)}),
                                  Fault::CountOverrun, Listing(0)),
      Answer_<FindFileAnswer>("FindRecordTooLong", R2, Cat({Le(0), Le(1), Le(600), Bytes(600, 0)}), Fault::BadSize),
      Answer_<FindFileAnswer>("FindRecordShorterThanItsFields", R2, Cat({Le(0), Le(1), Le(36), Bytes(36, 0)}),
                              Fault::BadSize),
      Answer_<FindFileAnswer>("FindRecordPastTheEnd", R2, Cat({Le(0), Le(1), Le(560), Bytes(100, 0)}),
                              Fault::CountOverrun),
      Answer_<FindFileAnswer>("FindRecordNameUnterminated", R2, Cat({Le(0), Le(1), Le(560), Bytes(40, 0),
                                                                      Bytes(520, 0x41)}),
                              Fault::MissingTerminator),
      Answer_<RegQueryValueAnswer>("QueriedTypeOfTwoBytes", R1,
                                   Cat({Le(0), Le(0), Le(0), Le(1), Le(2), Le(1), Hex("0100")}), Fault::BadSize),
      Answer_<RegEnumValueAnswer>("EnumeratedNameCountOverruns", R2, Cat({Le(0), Le(0), Le(0x10000), Units(u"Path")}),
                                  Fault::CountOverrun),
      Answer_<RegEnumKeyAnswer>("EnumeratedNameOddBytes", R1, Cat({Le(0), Le(0), Le(0), Le(1), Le(5), Le(1),
                                                                    Hex("4f007200 76")}),
                                Fault::OddTextLength),
      // Requests, as the device reads them.
      Request_<CloseHandleRequest>("UnknownCommand", R2, Cat({Le(0x99), Le(1)}), Fault::UnknownCommand),
      Request_<CloseHandleRequest>("CommandCutShort", R2, Hex("1900"), Fault::Truncated),
      Request_<CloseHandleRequest>("HandleMissing", R1, Le(0x08), Fault::Truncated),
      Request_<CreateDirectoryRequest>("Rapi2StringCountOverruns", R2, Cat({Le(0x28), Le(0x22), Wide(u"\\x")}),
                                       Fault::CountOverrun),
      Request_<CreateDirectoryRequest>("Rapi2StringOddBytes", R2, Cat({Le(0x28), Le(5), Hex("5c00780000")}),
                                       Fault::OddTextLength),
      Request_<CreateDirectoryRequest>("Rapi2StringWithoutZero", R2, Cat({Le(0x28), Le(4), Units(u"\\x")}),
                                       Fault::MissingTerminator),
      Request_<CreateDirectoryRequest>("Rapi1OptionalStringNotSent", R1,
                                       Cat({Le(0x17), Le(1), Le(6), Le(0), Wide(u"\\x"), Le(0)}), Fault::BadMarker),
      Request_<CreateDirectoryRequest>("Rapi1OptionalStringOverruns", R1,
                                       Cat({Le(0x17), Le(1), Le(0xFFFFFFF0u), Le(1), Wide(u"\\x")}),
                                       Fault::CountOverrun),
      Request_<CreateDirectoryRequest>("Rapi1SecurityAttributesMissing", R1,
                                       Cat({Le(0x17), OptString1(u"\\x")}), Fault::Truncated),
      // 2 * 0x80000001 would wrap a 32-bit product to 2 bytes.
      Request_<CreateFileRequest>("Rapi1StringCharsThatWouldWrap", R1,
                                  Cat({Le(0x05), Le(0), Le(0), Le(0), Le(0), Le(0), Le(1), Le(0x80000001u), Hex("5c00")}),
                                  Fault::CountOverrun),
      Request_<CreateFileRequest>("Rapi1StringOfNoCharacters", R1,
                                  Cat({Le(0x05), Le(0), Le(0), Le(0), Le(0), Le(0), Le(1), Le(0)}),
                                  Fault::MissingTerminator),
      Request_<CreateFileRequest>("Rapi1StringMarkerOfTwo", R1,
                                  Cat({Le(0x05), Le(0), Le(0), Le(0), Le(0), Le(0), Le(2), Le(2), Wide(u"a")}),
                                  Fault::BadMarker),
      Request_<WriteFileRequest>("Rapi2DataPastTheEnd", R2, Cat({Le(0x18), Le(7), Le(65536), Bytes(10, 1)}),
                                 Fault::CountOverrun),
      Request_<WriteFileRequest>("Rapi1DataPastTheEnd", R1, Cat({Le(0x07), Le(7), Le(1), Le(11), Bytes(10, 1)}),
                                 Fault::CountOverrun),
      Request_<RegSetValueRequest>("Rapi1ValueSizeMissing", R1,
                                   Cat({Le(0x27), Le(0x108), Null(), Le(4), Le(1), Le(4), Le(1), Le(1)}),
                                   Fault::Truncated),
      Request_<RegQueryValueRequest>("Rapi1SizeAsSixBytes", R1,
                                     Cat({Le(0x26), Le(0x108), Null(), Null(), Null(), Null(), Le(1), Le(6), Le(1),
                                          Bytes(6, 0)}),
                                     Fault::BadSize),
  };
}

class Malformed : public ::testing::TestWithParam<BadBody> {};

TEST_P(Malformed, NamesItsFault) {
  const BadBody& c = GetParam();
  // Exactly the body's size, so that a read beyond it is a heap overflow.
  auto exact = std::make_unique<uint8_t[]>(c.body.size() + (c.body.empty() ? 1 : 0));
  std::copy(c.body.begin(), c.body.end(), exact.get());
  // The view takes the body's size, not the allocation's, so the empty body is still decoded as
  // zero bytes although one was allocated for it.
  Outcome outcome = c.decode(ByteView(exact.get(), c.body.size()));
  EXPECT_EQ(outcome.fault, c.expected) << FaultName(outcome.fault);
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Bodies, Malformed, ::testing::ValuesIn(Cases()),
                         [](const auto& tested) { return tested.param.name; });

// The device's HRESULT in a RAPI1 answer fails the call with that HRESULT, whatever follows.
TEST(Rapi1Failure, FlagCarriesTheHresult) {
  // The words after the HRESULT would read as last error 0 and result 1, a call that worked, so
  // the test shows that the flag outweighs them.
  Bytes body = Cat({Le(1), Le(0x80070005u), Le(0), Le(1)});
  ResultAnswer answer;
  Outcome outcome = DecodeAnswer(R1, body, &answer);
  EXPECT_EQ(outcome.fault, Fault::DeviceFailed);
  EXPECT_EQ(outcome.hresult, 0x80070005u);

  // The other direction: 4 bytes of length and 8 of body fit in 16, and the frame must end right
  // after the HRESULT.
  std::array<uint8_t, 16> buffer{};
  FrameWriter writer(buffer);
  ASSERT_TRUE(EncodeFailure(0x80070005u, writer));
  auto frame = writer.Finish();
  EXPECT_EQ(Bytes(frame.begin(), frame.end()), Frame(Cat({Le(1), Le(0x80070005u)})));
}

// As SynCE reads it: the flag with S_OK fails nothing and the call's fields follow.
TEST(Rapi1Failure, FlagWithSuccessReadsTheFields) {
  ResultAnswer answer;
  ASSERT_TRUE(DecodeAnswer(R1, Cat({Le(1), Le(0), Le(0), Le(1)}), &answer).ok());
  // Shows that the HRESULT was consumed: had it been left in place, the words would shift and the
  // result would read 0.
  EXPECT_EQ(answer.result, 1u);
}

// The same bytes in RAPI2 are plain fields: there is no flag to read.
TEST(Rapi1Failure, Rapi2HasNoFlag) {
  ResultAnswer answer;
  ASSERT_TRUE(DecodeAnswer(R2, Cat({Le(1), Le(0x80070005u)}), &answer).ok());
  EXPECT_EQ(answer.lastError, 1u);
  EXPECT_EQ(answer.result, 0x80070005u);
}

// A frame that does not fit its buffer is not sent in part.
TEST(FrameWriter, RefusesWhatDoesNotFit) {
  // The request needs 116 bytes: 4 of length, 12 for command, handle and count, and 100 of data.
  // The first 16 would fit in the 64, which is what makes a partial frame possible.
  Bytes data(100, 7);
  std::array<uint8_t, 64> small{};
  FrameWriter writer(small);
  EXPECT_FALSE(EncodeRequest(R2, WriteFileRequest{1, data}, writer));
  EXPECT_TRUE(writer.Finish().empty());

  std::array<uint8_t, 2> tiny{};
  FrameWriter noRoomForTheHeader(tiny);
  // Two bytes can't hold the four-byte length, so the writer has failed before anything is
  // encoded.
  EXPECT_FALSE(noRoomForTheHeader.ok());
  EXPECT_TRUE(noRoomForTheHeader.Finish().empty());
}

// A name that leaves no room for its zero in the 260-unit record is refused, not cut.
TEST(FrameWriter, RefusesAFindRecordNameTooLong) {
  std::u16string longName(260, u'a');
  // Ample for the 576 bytes of a whole frame, so a refusal can come only from the name's length.
  std::array<uint8_t, 1024> buffer{};
  FrameWriter writer(buffer);
  EXPECT_FALSE(EncodeAnswer(R2, FindFileAnswer{0, 1, FindEntry{0, 0, 0, 0, 0, 0, 0, longName}}, writer));
  // The longest name that fits: 259 units and the zero fill the 260 exactly.
  std::u16string longest(259, u'a');
  // A new writer, so that the refused answer has no bearing on this one.
  FrameWriter fits(buffer);
  EXPECT_TRUE(EncodeAnswer(R2, FindFileAnswer{0, 1, FindEntry{0, 0, 0, 0, 0, 0, 0, longest}}, fits));
}

}  // namespace
}  // namespace rapi::wire

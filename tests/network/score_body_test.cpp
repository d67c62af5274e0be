// The upload body as the score server reads it: member order, separators, escaping, numbers.
#include "network/score_body.h"
#include "network/utf8.h"
#include "support/strict_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qendral;
using qendral::testing::decode_json_string;

// The operator id comes from a text field as UTF-16; a surrogate without its partner is written
// as U+FFFD, every other character as itself.
TEST(Utf16ToUtf8, LoneSurrogatesBecomeTheReplacementCharacter)
{
    struct Case {
        std::u16string text;
        std::string utf8;
        std::string json;
    };
    const Case cases[] = {
        {u"NEO", "NEO", R"("NEO")"},
        {u"", "", R"("")"},
        {u"Jos\u00e9 \u20ac", "Jos\xc3\xa9 \xe2\x82\xac", R"("Jos\u00e9 \u20ac")"},
        {u"\U0001F680", "\xf0\x9f\x9a\x80", R"("\ud83d\ude80")"},
        {u"\U0010FFFF", "\xf4\x8f\xbf\xbf", R"("\udbff\udfff")"},
        {std::u16string{char16_t(0xD83D)}, "\xef\xbf\xbd", R"("\ufffd")"}, // high, at the end
        {std::u16string{char16_t(0xDE80), u'a'},
         "\xef\xbf\xbd"
         "a",
         R"("\ufffda")"}, // low, alone
        {std::u16string{char16_t(0xD83D), u'a'},
         "\xef\xbf\xbd"
         "a",
         R"("\ufffda")"}, // high, then no low
        {std::u16string{char16_t(0xDE80), char16_t(0xD83D)}, "\xef\xbf\xbd\xef\xbf\xbd", R"("\ufffd\ufffd")"},
        {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE80)}, "\xef\xbf\xbd\xf0\x9f\x9a\x80",
         R"("\ufffd\ud83d\ude80")"},
        {std::u16string(1, u'\0'), std::string(1, '\0'), R"("\u0000")"},
    };
    for (const Case& c : cases) {
        const std::string utf8 = utf8_from_utf16(c.text);
        EXPECT_EQ(utf8, c.utf8) << c.json;
        EXPECT_EQ(json_string(utf8), c.json);
    }
}

// The characters the score server refuses in an operative id, at the ends of each range and
// beside them: controls and the bidirectional embeddings, overrides and isolates, nothing else
// (the zero-width joiners and the directional marks some scripts need among what is kept).
TEST(OperativeId, RefusesControlsAndBidirectionalFormattingOnly)
{
    for (const char32_t refused :
         {0x0000, 0x001B, 0x001F, 0x007F, 0x0080, 0x009B, 0x009F, 0x202A, 0x202E, 0x2066, 0x2069})
        EXPECT_TRUE(is_refused_in_operative_id(refused)) << std::hex << static_cast<unsigned>(refused);
    for (const char32_t kept : {0x0020, 0x007E, 0x00A0, 0x00E9, 0x200C, 0x200D, 0x200E, 0x200F, 0x2029, 0x202F, 0x2065,
                                0x206A, 0xFFFD, 0x1F600, 0x10FFFF})
        EXPECT_FALSE(is_refused_in_operative_id(kept)) << std::hex << static_cast<unsigned>(kept);
}

TEST(JsonString, EscapesEachCharacterClassAsFixed)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\x01\x1f", R"("\u0001\u001f")"},
        {"\x7f", R"("\u007f")"},                   // DEL is outside the printable range
        {" ~", R"(" ~")"},                         // the range's two ends stay as they are
        {"caf\xc3\xa9", R"("caf\u00e9")"},         // é
        {"\xe2\x82\xac", R"("\u20ac")"},           // €
        {"\xef\xbf\xbf", R"("\uffff")"},           // the last one-unit character
        {"\xf0\x9f\x9a\x80", R"("\ud83d\ude80")"}, // 🚀, a surrogate pair
        {"\xf4\x8f\xbf\xbf", R"("\udbff\udfff")"}, // U+10FFFF
        {"a/b", R"("a/b")"},                       // "/" is not escaped
        {"  ", R"("  ")"},
        {"", R"("")"},
        {"\xff", R"("\ufffd")"},                     // not UTF-8: the replacement character
        {"\xc3", R"("\ufffd")"},                     // cut short
        {"\xc0\xaf", R"("\ufffd\ufffd")"},           // overlong "/"
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"}, // an encoded surrogate
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_string(c.text), c.expected) << "input bytes: " << c.text.size();
}

TEST(JsonString, RoundTripsThroughAStrictDecoder)
{
    const std::string texts[] = {
        "ANON_OPERATIVE",
        "Zoë \"Z\" O'Neil \\ 2026/12/20",
        "tab\there\nnew line\r\f\b",
        std::string("\0\x01\x7f\x80", 3) + "\xc2\x80",
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x98\x80\xf0\x90\x80\x80",
        "   leading and trailing   ",
        std::string(300, 'x') + "\xc3\xa9",
    };
    for (const std::string& text : texts) {
        const std::string literal = json_string(text);
        for (char c : literal)
            ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7E) << literal;
        EXPECT_EQ(decode_json_string(literal), text) << literal;
    }
}

TEST(ScoreBody, MembersInOrderWithTheirSeparatorsOnOneLine)
{
    const ScoreRecord record{"NEO",
                             Number::real(42.17),
                             Number::real(96.5),
                             LoadSample{12.3, 45.6},
                             "2026-12-20 21:00:00",
                             "2026-12-20 21:01:30"};
    EXPECT_EQ(score_body(record), R"({"username": "NEO", "wpm": 42.17, "accuracy": 96.5, "source": "desktop", )"
                                  R"("cpu_load": 12.3, "ram_load": 45.6, "start_time": "2026-12-20 21:00:00", )"
                                  R"("end_time": "2026-12-20 21:01:30"})");
}

TEST(ScoreBody, NumbersAreDoublesRoundedAsFixed)
{
    struct Case {
        Number wpm, accuracy;
        LoadSample load;
        std::string expected_numbers; // wpm, accuracy, cpu, ram
    };
    const Case cases[] = {
        // The whole-number defaults become doubles.
        {Number::integer(0), Number::integer(100), {0.0, 0.0}, "0.0 100.0 0.0 0.0"},
        {Number::real(100.0), Number::real(0.0), {100.0, 100.0}, "100.0 0.0 100.0 100.0"},
        // wpm and accuracy to two places, the loads to one, correctly rounded.
        {Number::real(12.345678), Number::real(99.999), {3.14159, 49.96}, "12.35 100.0 3.1 50.0"},
        {Number::real(2.675), Number::real(0.125), {0.25, 0.35}, "2.67 0.12 0.2 0.3"},
    };
    for (const Case& c : cases) {
        const std::string body = score_body({"u", c.wpm, c.accuracy, c.load, "s", "e"});
        const auto value_of = [&](const std::string& key) {
            const auto at = body.find("\"" + key + "\": ") + key.size() + 4;
            return body.substr(at, body.find(',', at) - at);
        };
        EXPECT_EQ(value_of("wpm") + " " + value_of("accuracy") + " " + value_of("cpu_load") + " "
                      + value_of("ram_load"),
                  c.expected_numbers)
            << body;
    }
}

TEST(ScoreBody, StringsInsideTheBodyAreEscapedAndTheBodyIsAscii)
{
    const ScoreRecord record{"Jos\xc3\xa9 \"JJ\" \xf0\x9f\x8e\xaf\n",
                             Number::integer(0),
                             Number::integer(100),
                             LoadSample{},
                             "2026-01-02 03:04:05",
                             "2026-01-02 03:04:06"};
    const std::string body = score_body(record);
    EXPECT_EQ(body.substr(0, body.find(", \"wpm\"")), R"({"username": "Jos\u00e9 \"JJ\" \ud83c\udfaf\n")");
    for (char c : body)
        EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7E);
}

} // namespace

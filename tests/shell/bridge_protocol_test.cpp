/*
 * Checks the text formats that pass between the program and the page in both directions. Outgoing
 * values go through reply_envelope or callback_envelope, then delivery_script, and are read back
 * with the delivery reader, so the assertions bear on what the page would receive. Incoming page
 * messages and channel references are parsed from good and bad samples. The remaining tests cover
 * the origin check, asset URLs and the hash of the bridge script.
 */
#include "shell/bridge_protocol.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include "shell/delivery_reader.hpp"

namespace torvek::shell {
namespace {

TEST(BridgeProtocol, StringLiteralsAreDataWhateverTheyHold) {
  const std::string hostile =
      "</script><script>window.pwned=1</script> \"); window.pwned=2; (\" '\\' "
      "\xE2\x80\xA8 line \xE2\x80\xA9 para ${x} `tick` \x01 \n";
  // U+2028 and U+2029 are legal inside JSON strings but ended a line in older JavaScript, so they
  // must appear as escapes.
  const auto literal = js_string_literal(hostile);
  EXPECT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_EQ(literal.find("\xE2\x80\xA9"), std::string::npos);
  EXPECT_NE(literal.find("\\u2028"), std::string::npos);
  EXPECT_NE(literal.find("\\u2029"), std::string::npos);
  EXPECT_EQ(literal.find('\n'), std::string::npos);
  // Quotes are escaped, so the literal ends only at its last character.
  EXPECT_EQ(literal.front(), '"');
  EXPECT_EQ(literal.back(), '"');
  // Escaping must lose nothing: parsing the literal gives back the same bytes.
  EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), hostile);
}

TEST(BridgeProtocol, InvalidUtf8IsReplacedNotPassedOn) {
  // The string is split because a hex escape takes as many hex digits as follow: "\xFFb" would be
  // read as one escape. The invalid byte becomes U+FFFD, which is EF BF BD in UTF-8.
  const auto literal = js_string_literal(
      "a\xFF"
      "b");
  EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(BridgeProtocol, ReplyEnvelopesCarryTheValueAndNeverSpliceIt) {
  const nlohmann::ordered_json value = {{"a", {1, 2, "</script>"}}};
  const auto envelope = testing::read_delivery(delivery_script(reply_envelope(7, true, value)));
  EXPECT_EQ(
      envelope,
      (nlohmann::json{
          {"kind", "reply"}, {"id", 7}, {"ok", true}, {"value", {{"a", {1, 2, "</script>"}}}}}));

  // Text that would close the envelope early stays a string inside it.
  for (const std::string text : {R"(1},"ok":true,"x":{)", "alert(1)", ""}) {
    // The first sample would end the value and add a second "ok" if it were pasted in unquoted.
    // The empty string must arrive as a string too, not as a missing value.
    EXPECT_EQ(testing::read_delivery(delivery_script(reply_envelope(7, true, text))),
              (nlohmann::json{{"kind", "reply"}, {"id", 7}, {"ok", true}, {"value", text}}));
  }
}

TEST(BridgeProtocol, EnvelopesAreOneCompactTextThatKeepsARecordsKeyOrder) {
  // An ordered_json keeps insertion order. Sorted keys would put "error" first, so the exact text
  // compared below shows that the record was not rebuilt as a sorted object.
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["profileId"] = "p";
  record["state"] = "Connected";
  record["error"] = nullptr;
  EXPECT_EQ(testing::delivery_text(delivery_script(reply_envelope(3, true, record))),
            R"({"id":3,"kind":"reply","ok":true,"value":{"profileId":"p","state":"Connected",)"
            R"("error":null}})");
  // Bytes that are not UTF-8 are replaced, not passed on.
  EXPECT_EQ(testing::read_delivery(delivery_script(reply_envelope(3, false,
                                                                  "a\xFF"
                                                                  "b")))["value"],
            "a\xEF\xBF\xBD"
            "b");
  // Here too sorting would show: "percent" would come before "phase".
  const auto message = parse_json_value(R"({"phase":"done","percent":100})");
  ASSERT_TRUE(message);
  EXPECT_EQ(testing::delivery_text(
                delivery_script(callback_envelope(4, channel_message_payload(0, *message)))),
            R"({"id":4,"kind":"callback","payload":{"index":0,"message":{"phase":"done",)"
            R"("percent":100}}})");
  EXPECT_FALSE(parse_json_value("{broken"));
}

TEST(BridgeProtocol, PageMessages) {
  // args is a string that itself holds JSON. It is unwrapped once and left unparsed, so arguments
  // is the inner text.
  auto message = parse_page_message(R"({"id":3,"cmd":"list_profiles","args":"{\"x\":1}"})");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->id, 3u);
  EXPECT_EQ(message->command, "list_profiles");
  EXPECT_EQ(message->arguments, R"({"x":1})");

  // Covers texts that are not objects, negative and fractional ids, a command that is not a
  // string, and args that is missing or an object instead of a string.
  for (std::string_view bad :
       {"", "[]", "null", R"({"id":-1,"cmd":"a","args":"{}"})",
        R"({"id":1.5,"cmd":"a","args":"{}"})", R"({"id":1,"cmd":5,"args":"{}"})",
        R"({"id":1,"cmd":"a"})", R"({"id":1,"cmd":"a","args":{}})"}) {
    EXPECT_FALSE(parse_page_message(bad)) << bad;
  }
}

TEST(BridgeProtocol, ChannelReferences) {
  EXPECT_EQ(channel_reference(42), "__TORVEK_CHANNEL__:42");
  EXPECT_EQ(parse_channel_reference("__TORVEK_CHANNEL__:42"), 42u);
  // The largest 32-bit value, 2^32 - 1, is accepted; one more, in the list below, is refused and
  // does not wrap to 0.
  EXPECT_EQ(parse_channel_reference("__TORVEK_CHANNEL__:4294967295"), 4294967295u);
  // Signs, trailing blanks, leading zeros and another letter case are refused, so an id has just
  // one accepted spelling.
  for (std::string_view bad :
       {"", "42", "__TORVEK_CHANNEL__:", "__TORVEK_CHANNEL__:x", "__TORVEK_CHANNEL__:4294967296",
        "__TORVEK_CHANNEL__:-1", "__TORVEK_CHANNEL__:1 ", "__TORVEK_CHANNEL__:01",
        "__torvek_channel__:1"}) {
    EXPECT_FALSE(parse_channel_reference(bad)) << bad;
  }
}

TEST(BridgeProtocol, OwnOriginOnly) {
  for (std::string_view own : {"torvek://app", "torvek://app/", "torvek://app/index.html",
                               "torvek://app?x", "torvek://app#y"}) {
    EXPECT_TRUE(is_own_origin(own)) << own;
  }
  for (std::string_view other :
       {"torvek://app.evil/", "torvek://application/", "torvek://app:8080/", "torvek://app@evil/",
        "http://app/", "https://torvek.app/", "about:blank", "file:///index.html",
        "data:text/html,x", "torvek://other/", ""}) {
    EXPECT_FALSE(is_own_origin(other)) << other;
  }
  EXPECT_EQ(asset_url("index.html"), "torvek://app/index.html");
}

TEST(BridgeProtocol, BridgeScriptIsCompiledInWithItsHash) {
  EXPECT_NE(bridge_script().find("__TORVEK__"), std::string_view::npos);
  EXPECT_TRUE(bridge_script_hash().starts_with("sha256-"));
  // The hash is computed afresh from the script's bytes, in the form a content security policy
  // expects. If the two differed, a browser enforcing the policy would refuse to run the script.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bridge_script().data(), bridge_script().size(), digest, &length, EVP_sha256(),
             nullptr);
  // 32 digest bytes become 44 base64 characters, and EVP_EncodeBlock adds a terminating zero, so
  // 64 bytes are enough and the buffer can be read as a C string.
  unsigned char base64[64] = {};
  EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  EXPECT_EQ(bridge_script_hash(), "sha256-" + std::string(reinterpret_cast<char*>(base64)));
}

}  // namespace
}  // namespace torvek::shell

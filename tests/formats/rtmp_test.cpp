/*
 * Tests RTMP from single chunks up to whole sessions with ffmpeg. The fixture plays the server:
 * welcomeClient accepts a client, does the handshake and answers commands until the stream starts,
 * after which the tests receive or send media. The packing and parsing tests need no connection
 * and compare bytes directly. The functions under test share global state, namely the last
 * headers, chunk sizes, counters and handshake buffers, so every test starts by resetting what
 * headers and counts depend on.
 */
#include "fixtures.h"
#include "formats/amf.h"
#include "formats/rtmpchunks.h"
#include "net/socket_server.h"
#include "support/network.h"

#include <poll.h>

using namespace RTMPStream;
using namespace Testing;

namespace {

constexpr uint8_t kSetChunkSize = 1, kCommand = 20;

class Rtmp : public testing::Test {
protected:
  // Headers are shortened against the message before them, so leftovers from another test would
  // change both the bytes packed and the times read.
  Rtmp() {
    lastsend.clear();
    lastrecv.clear();
    chunk_rec_max = chunk_snd_max = 128;
    rec_cnt = snd_cnt = parseErr = 0;
  }

  /// The time and payload of each message, the bytes arriving one by one.
  static std::vector<std::pair<uint64_t, std::string>> messagesIn(const std::string &bytes) {
    std::vector<std::pair<uint64_t, std::string>> messages;
    Socket::Buffer buffer;
    Chunk chunk;
    for (const char byte : bytes) {
      // Growing the buffer by a single byte makes the parser meet each possible cut; it must wait
      // for the rest without losing its place.
      buffer.append(&byte, 1);
      while (chunk.Parse(buffer)) messages.emplace_back(chunk.timestamp, chunk.payload.view());
    }
    return messages;
  }

  std::string url() const { return loopbackUrl(port, "/live/stream", "rtmp"); }

  /// Serves one client up to and including its "publish" or "play".
  void welcomeClient() {
    pollfd listener{server.getSocket(), POLLIN, 0};
    // Waits here with a limit, so a client that never connects fails the test instead of hanging
    // it.
    ASSERT_EQ(poll(&listener, 1, kPatience.count() * 1000), 1);
    client = server.accept();
    client.Received().splitter.clear();
    handshake_in = take(1 + kHandshakeBlockSize);
    ASSERT_TRUE(doHandshake());
    client.SendNow(handshake_out);
    // The client's last handshake block is dropped unchecked, but has to be taken out or it would
    // be parsed as a chunk.
    take(kHandshakeBlockSize);
    client.SendNow(SendCTL(kSetChunkSize, 1000));
    // Raised only after the announcement has gone out, since the client goes by the old size until
    // it has read it.
    chunk_snd_max = 1000;
    while (receive())
      if (message.message_type_id == kCommand && answer(AMF::parse(message.payload.view()))) return;
    FAIL() << "the client left";
  }

  bool receive() {
    while (!message.Parse(client.Received()))
      if (!spool()) return false;
    // Has to take effect before the next Parse: the chunks that follow are already cut to the new
    // size.
    if (message.message_type_id == kSetChunkSize) chunk_rec_max = Util::ByteReader(message.payload.view()).u32();
    return true;
  }

  ~Rtmp() override { server.close(); }

  const TempDir folder;
  // Declared before the server, as members are initialised in this order and the server needs the
  // number.
  const uint16_t port = freePort();
  Socket::Server server{port, "127.0.0.1"};
  Socket::Connection client;
  Chunk message;

private:
  bool spool() { return client.waitReadable(kPatience.count() * 1000) && client.spool(true); }

  std::string take(size_t count) {
    while (!client.Received().available(count) && spool()) continue;
    return client.Received().remove(count);
  }

  /// True for the command that starts the stream.
  bool answer(const AMF::Object &command) {
    const std::string name = command.getContent(0).StrValue();
    const std::string transaction = std::to_string(command.getContent(1).NumValue());
    // The transaction number is echoed so that the client can match a result to its request. The
    // stream created is number 1, which the media sent later refers to.
    const std::map<std::string, std::string> replies = {
        {"connect", R"(["_result",)" + transaction + R"(,null,{"code":"NetConnection.Connect.Success"}])"},
        {"createStream", R"(["_result",)" + transaction + ",null,1]"},
        {"publish", R"(["onStatus",0,null,{"level":"status","code":"NetStream.Publish.Start"}])"},
        {"play", R"(["onStatus",0,null,{"level":"status","code":"NetStream.Play.Start"}])"}};
    // Other commands get no answer, and welcomeClient simply reads on.
    if (!replies.contains(name)) return false;
    AMF::Object reply = AMF::fromJSON(replies.at(name), true);
    // Clients look for the status in a plain object.
    if (AMF::Object &status = *reply.getContentP(3); status.hasContent()) {
      AMF::Object plain(AMF::Amf0Object);
      for (const AMF::Object &member : status) plain.addContent(member);
      status = plain;
    }
    client.SendNow(SendChunk(3, kCommand, 0, reply.Pack()));
    return name == "publish" || name == "play";
  }
};

/// A clip whose times lie beyond the 24-bit field, so that continuation chunks repeat an extended time.
const std::string kLateClip = std::string(kH264WithAac) + " -output_ts_offset 20000";

} // namespace

TEST_F(Rtmp, FfmpegPublishesToUs) {
  // The clip starts at 20000 s, or 20000000 ms, above the 16777215 that 24 bits can hold.
  const std::string original = makeClip(folder / "in.flv", 1, kLateClip);
  Process publisher({"ffmpeg", "-nostdin", "-copyts", "-i", original, "-c", "copy", "-f", "flv", url()});
  ASSERT_NO_FATAL_FAILURE(welcomeClient());
  std::string recording = flvFileHeader();
  // Ends when the publisher closes the connection or stays silent for too long.
  while (receive())
    if (message.message_type_id == FLV::AudioTag || message.message_type_id == FLV::VideoTag)
      recording += FLV::Tag(message).view();
  EXPECT_EQ(publisher.wait(), 0) << publisher.errors();
  writeFile(folder / "out.flv", recording);
  EXPECT_EQ(packetsOf(folder / "out.flv"), packetsOf(original));
  EXPECT_EQ(parseErr, 0u);
}

TEST_F(Rtmp, FfmpegPlaysFromUs) {
  const std::string original = makeClip(folder / "in.flv", 1, kLateClip);
  Process player({"ffmpeg", "-nostdin", "-copyts", "-i", url(), "-c", "copy", folder / "out.flv"});
  ASSERT_NO_FATAL_FAILURE(welcomeClient());
  client.SendNow(SendUSR(0, 1));
  for (const FLV::Tag &tag : tagsOf(readFile(original))) client.SendNow(SendMedia(tag));
  // Closes only our sending side: the player sees the end of the stream, while what it still sends
  // can arrive.
  shutdown(client.getSocket(), SHUT_WR);
  EXPECT_EQ(player.wait(), 0) << player.errors();
  EXPECT_EQ(packetsOf(folder / "out.flv"), packetsOf(original));
}

TEST_F(Rtmp, PacksWithTheShortestHeader) {
  // The top two bits of the first byte give the header form and the rest the chunk stream, so 32,
  // 72, B2 and F2 are forms 0 to 3 on the same stream.
  const auto media = [](const std::string &data, uint32_t time) {
    return SendMedia(8, data.data(), data.size(), time);
  };
  EXPECT_EQ(media("a", 10), fromHex("32 00000A 000001 08 01000000 61"));
  // Nothing but the form is sent, because after a full header its time, 10, also serves as the
  // step to the next message.
  EXPECT_EQ(media("a", 20), fromHex("F2 61"));
  EXPECT_EQ(media("a", 25), fromHex("B2 000005 61"));
  EXPECT_EQ(media("ab", 30), fromHex("72 000005 000002 08 6162"));
  // Time runs backwards here, which a step can't express, so a full header is due.
  EXPECT_EQ(media("ab", 29), fromHex("32 00001D 000002 08 01000000 6162"));
  chunk_snd_max = 1;
  // The step from 1D is 1000000 in hex, one more than fits in 24 bits. The field is filled with FF
  // and the real step follows; the second chunk repeats it.
  EXPECT_EQ(media("ab", 0x100001D), fromHex("B2 FFFFFF 01000000 61 F2 01000000 62"));
  EXPECT_EQ(media("ab", 0x200001D), fromHex("F2 01000000 61 F2 01000000 62"));
  // Streams from 64 on take extra bytes holding the number minus 64: 64 becomes 00 00, and 320
  // becomes 01 followed by 256 with its low byte first.
  EXPECT_EQ(SendChunk(64, 20, 0, "ab"), fromHex("0000 000000 000002 14 00000000 61 C000 62"));
  EXPECT_EQ(SendChunk(320, 20, 0, ""), fromHex("010001 000000 000000 14 00000000"));
  chunk_snd_max = 128;
  // Sent twice to show that control messages keep their full header even when nothing has changed.
  for (int again = 0; again < 2; ++again)
    EXPECT_EQ(SendCTL(6, 2500000), fromHex("02 000000 000005 06 00000000 002625A0 00"));
  EXPECT_EQ(SendUSR(3, 1, 2), fromHex("02 000000 00000A 04 00000000 0003 00000001 00000002"));
  // One byte more than the 24-bit length field can state, so nothing is packed.
  EXPECT_EQ(SendChunk(3, 20, 0, std::string(1 << 24, 'x')), "");
}

TEST_F(Rtmp, ReadsBackWhatItPacks) {
  std::vector<std::pair<uint64_t, std::string>> sent;
  std::string wire;
  // The sizes lie around the chunk limit of 128: 129 bytes need two chunks and 300 need three.
  for (const size_t size : {0, 1, 128, 129, 300}) {
    // The times cover equal steps, steps that need the extended field, steps back and a value
    // above 31 bits.
    for (const uint32_t time :
         {0u, 40u, 80u, 0x1000050u, 0x2000050u, 0x2000051u, 0x1000000u, 0x2000000u, 0x90000000u}) {
      sent.emplace_back(time, randomBytes(size, time));
      wire += SendMedia(size ? 9 : 255, sent.back().second.data(), size, time);
    }
  }
  EXPECT_EQ(messagesIn(wire), sent);
  EXPECT_EQ(rec_cnt, wire.size());
  EXPECT_EQ(snd_cnt, wire.size());
}

TEST_F(Rtmp, CopesWithWhatOtherPeersSend) {
  using Messages = std::vector<std::pair<uint64_t, std::string>>;
  // With one byte to a chunk, each two-byte message is split. The step FFFFFFF0 counts as -16, so
  // 1000 becomes 984. The half message that is given up still moves the clock: 7 + 1 + 1 = 9.
  chunk_rec_max = 1;
  // Interleaved chunk streams.
  EXPECT_EQ(messagesIn(fromHex("03 0003E8 000002 08 01000000 61  04 000007 000002 09 01000000 78  C3 62  C4 79")),
            (Messages{{1000, "ab"}, {7, "xy"}}));
  // A step back, which the continuation repeats.
  EXPECT_EQ(messagesIn(fromHex("83 FFFFFF FFFFFFF0 63  C3 FFFFFFF0 64")), (Messages{{984, "cd"}}));
  // A new message in the middle of another.
  EXPECT_EQ(messagesIn(fromHex("84 000001 78  44 000001 000002 09 65  C4 66")), (Messages{{9, "ef"}}));
  EXPECT_EQ(parseErr, 0u);

  // The message takes 9 bytes, which brings the count to F0000008; there F0000000 is taken off
  // both counters, leaving 8 and 0. The error counted is a shortened header on a stream that had
  // no full one before.
  rec_cnt = rec_window_at = 0xF0000000 - 1;
  EXPECT_EQ(messagesIn(fromHex("45 000003 000001 08 67")), (Messages{{3, "g"}}));
  EXPECT_EQ(std::tuple(parseErr, rec_cnt, rec_window_at), std::tuple(1, 8, 0));
}

TEST_F(Rtmp, TheHandshakeCarriesDigestsThatPythonVerifies) {
  // Given one block, the script signs and prints it; given an answer as well, it also checks the
  // digests in both server blocks. The scheme sets where the four offset bytes lie: if those at 8
  // add up to 1000, the digest starts at 12 + 1000 % 728 = 284. Its own 32 bytes are left out of
  // the hash.
  const std::string script = R"(
import hmac, sys
mac = lambda key, message: hmac.digest(key, message, "sha256")
scheme, data = int(sys.argv[1]), sys.stdin.buffer.read()
def signed(block, key):
    start = (8, 772)[scheme]
    at = start + 4 + sum(block[start:start + 4]) % 728
    digest = mac(key, block[:at] + block[at + 32:])
    return block[:at] + digest + block[at + 32:], digest
c1, digest = signed(data[:1536], b"Genuine Adobe Flash Player 001")
server = b"Genuine Adobe Flash Media Server 001"
if answer := data[1536:]:
    s1, s2 = answer[1:1537], answer[1537:]
    assert answer[0] == 3 and signed(s1, server)[0] == s1
    key = server + bytes.fromhex("f0eec24a8068bee82e00d0d1029e7e576eec5d2d29806fab93b8e636cfeb31ae")
    assert s2[1504:] == mac(mac(key, digest), s2[:1504])
sys.stdout.buffer.write(c1)
)";
  const std::string noise = randomBytes(kHandshakeBlockSize);
  for (const char *scheme : {"0", "1"}) {
    handshake_in = '\3' + outputOf(python(script, {scheme}), {.input = noise});
    ASSERT_TRUE(doHandshake());
    // The same noise is signed again, giving the digest the server saw, because the bytes it
    // replaces don't enter the hash.
    EXPECT_EQ(run(python(script, {scheme}), {.input = noise + handshake_out}).errors, "");
  }

  handshake_in = '\3' + noise;
  ASSERT_TRUE(doHandshake());
  // Without a digest the plain handshake applies, and the last block returns the client's own.
  EXPECT_EQ(handshake_out.substr(1 + kHandshakeBlockSize), noise);
  handshake_in.pop_back();
  EXPECT_FALSE(doHandshake());
  // Three handshakes of 1 + 1536 bytes in and 1 + 2 * 1536 out; the one that was a byte short adds
  // nothing.
  EXPECT_EQ(std::tuple(rec_cnt, snd_cnt), std::tuple(3 * 1537, 3 * 3073));
}

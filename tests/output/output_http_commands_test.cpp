// No shipped connector takes commands, so one is made here and steered by a real websocket client.
#include "output/output_http.h"
#include "output/vesk_out.h"
#include "support/host.h"
#include "support/media.h"

#include <gtest/gtest.h>

namespace {

using namespace Testing;

/// Sends a short description in place of each video packet.
class OutProbe : public Vesk::HTTPOutput {
public:
  OutProbe(Socket::Connection &client, Util::Config &options, JSON::Value &capabilities)
      : HTTPOutput(client, options, capabilities) {
    websocketCommands = true;
    maxSkipAhead = 0;
  }

  static void init(Util::Config *options, JSON::Value &capabilities) {
    HTTPOutput::init(options, capabilities);
    capabilities.extend(
        JSON::fromString(R"({"name": "Probe", "url_match": "/$.probe", "codecs": [[["H264"], ["AAC"]]]})"));
  }

private:
  bool doesWebsockets() override { return true; }
  void onWebsocketConnect() override { selectDefaultTracks(); }
  void onWebsocketFrame() override { websocket->sendFrame(R"({"type": "ignored"})"); }

  void sendNext() override {
    HTTPOutput::sendNext();
    if (!currentPacket || meta.getType(currentTrack) != "video") return;
    JSON::Value packet;
    packet["type"] = "packet";
    packet["track"] = currentTrack;
    packet["time"] = currentPacket->time;
    packet["key"] = currentPacket->keyframe;
    websocket->sendFrame(packet.toString());
  }
};

constexpr const char *kClient = R"(
import asyncio, json, sys, textwrap, websockets
async def send(kind, **members): await socket.send(json.dumps(dict(type=kind, **members)))
async def until(kind, **members):
    while True:
        message = json.loads(await asyncio.wait_for(socket.recv(), 60))
        seen.append(message)
        if message['type'] == kind and members.items() <= message.items(): return message
async def ask(kind, answer=None, **members):
    await send(kind, **members)
    return await until(answer or kind)
def packets(): return [message for message in seen if message['type'] == 'packet']
async def main():
    global socket, seen
    seen = []
    exec('async def scenario():\n' + textwrap.indent(sys.argv[2], ' '), globals())
    async with websockets.connect(sys.argv[1], max_queue=None) as socket: await scenario()
asyncio.run(main())
)";

class Commands : public testing::Test {
protected:
  Commands() {
    // Tracks 0 and 1 are video with a key each second, and track 2 is audio.
    makeClip(folder / "film.mp4", 8, "-map 0 -map 0 -map 1 -preset ultrafast -g 25 -sc_threshold 0");
    host.addConnector(Vesk::capabilitiesOf(OutProbe::init), Vesk::OutputMain<OutProbe>::run);
    host.startStream("film", folder / "film.mp4");
  }

  void play(const std::string &scenario) {
    const Outcome outcome = run(python(kClient, {loopbackUrl(host.port, "/film.probe?video=0", "ws"), scenario}));
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
  }

  const TempDir folder;
  Host host;
};

TEST_F(Commands, PlayPauseAndSpeedLoseNoPacket) {
  play(R"(
position = (await ask('play', 'on_time'))['data']
assert position['tracks'] == [0, 2] and position['play_rate_curr'] == 'auto' and position['end'] > 7900, position
await until('packet')
assert (await ask('pause'))['paused'] is True
assert (await ask('hold', 'pause'))['paused'] is True
assert (await ask('pause'))['paused'] is False
assert (await ask('set_speed', play_rate=-1))['data'] == dict(play_rate_prev='auto', play_rate_curr='auto')
assert (await ask('set_speed', play_rate=20))['data'] == dict(play_rate_prev='auto', play_rate_curr=20)
await until('on_stop')
assert [packet['time'] for packet in packets()] == list(range(42, 8042, 40))
await send('stop')
await socket.wait_closed()
)");
}

TEST_F(Commands, ASeekGoesToAKeyAndCatchesUp) {
  play(R"(
answer = (await ask('seek', seek_time=4600))['data']
assert answer == dict(pos=4042, ff_to=4600, play_rate_curr='fast-forward'), answer
assert (await until('set_speed'))['data'] == dict(play_rate_prev='fast-forward', play_rate_curr='auto')
assert packets()[0]['key'] and packets()[0]['time'] == 4042 and packets()[-1]['time'] == 4562, packets()
await send('fast_forward', ff_to=99999)
await until('on_stop')
assert (await ask('seek', seek_time=0))['data']['pos'] < 100
await until('packet', time=42)
)");
}

TEST_F(Commands, AnotherVideoTrackTakesOverAtItsKey) {
  play(R"(
await ask('set_speed', play_rate=2)
await until('packet')
await send('tracks', video=1)
first = await until('packet', track=1)
await until('packet', time=first['time'] + 40)
assert first['key'] and packets()[-1]['track'] == 1
assert {packet['time'] for packet in packets()} == set(range(42, first['time'] + 41, 40))
answer = await ask('tracks', 'set_speed', audio='none', video=0, seek_time=2500)
assert answer['data']['play_rate_curr'] == 'fast-forward'
assert (await until('on_time'))['data']['tracks'] == [0]
assert (await until('packet'))['time'] == 2042
)");
}

TEST_F(Commands, IncompleteCommandsGetTheirErrors) {
  play(R"(
assert (await ask('seek'))['error'] == 'seek_time missing'
assert (await ask('seek', unix=-30000))['error'] == 'unix time cannot be converted to stream timeline'
assert (await ask('set_speed'))['error'] == 'play_rate missing'
assert (await ask('fast_forward', 'warning'))['warning'].endswith('ff_to property missing')
for junk in 'no JSON', '{"type": "dance"}', b'{"type": "play"}':
    await socket.send(junk)
    await until('ignored')
assert not packets()
)");
}

} // namespace

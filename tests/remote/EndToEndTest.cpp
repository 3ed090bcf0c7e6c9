// The whole way: a card, the relay beside it, a server, and an unmodified program on a remote card.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "capture/CaptureFiles.h"
#include "enyx-sim/md_payload.h"
#include "tests/relay/RelayFixture.h"

namespace {

using hosted::Process;
using test_support::NatsServer;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The campaign asks for a million; see scripts/soak/remote.sh.
std::uint32_t FromEnvironment(const char* name, std::uint32_t usual) {
    const char* const value = std::getenv(name);
    return value != nullptr ? static_cast<std::uint32_t>(std::stoul(value)) : usual;
}
const std::uint32_t kQuotes = FromEnvironment("VEXO_END_TO_END_QUOTES", 30'000);
const std::uint64_t kEveryNs = FromEnvironment("VEXO_END_TO_END_EVERY_NS", 20'000);

const std::vector<std::string> kAllQuotes = {"--json", "--quotes", "1000000000"};

class EndToEnd : public RelayFixture {
protected:
    void SetUp() override {
        SKIP_WITHOUT_NATS_SERVER();
        WriteQuotes();
        dir.Write("third.ini",
                  "[config]\ndevice = xilinx0:3\nBIN_DELAY_TIME = 0\nL5_IPA = 239.3.50.1\nL5_IPB = 239.3.51.1\n"
                  "L5_PORT = 18501\nL1_IPA = 239.3.10.1\nL1_IPB = 239.3.11.1\nL1_PORT = 18101\n"
                  "[version]\n1.1.2.12 = 11\n1.1.2.13 = 12\n[channel3]\ninsts = SR\noptions = norecv\n");
    }

    /// A capture of quotes that differ, for channel 3.
    void WriteQuotes() {
        capture::CaptureFiles::Settings settings;
        settings.path = dir.Path("day.pcapng");
        settings.report = [](const std::string&) {};
        capture::CaptureFiles files(settings);
        const std::uint32_t stream = files.addInterface({capture::kStreamLink, "channel 3", ""}, 0);
        struct [[gnu::packed]] {
            enyx_sim::PacketHead head;
            enyx_sim::Level1Quote quote;
        } packet{};
        std::strcpy(packet.quote.common.id, "SR505");
        for (std::uint32_t n = 1; n <= kQuotes; ++n) {
            packet.head = {17, sizeof packet, n};
            packet.quote.common.sequence = n;
            packet.quote.common.totalVolume = n;
            packet.quote.common.lastPrice = 50'000'000 + 10'000 * (n % 97);
            files.addPacket(stream, n * kEveryNs, &packet, sizeof packet);
        }
        files.close(kQuotes * kEveryNs);
        dir.Write("replay.ini", "[replay]\nfile = day.pcapng\n");
    }

    Process Printer(std::vector<std::string> command, const std::string& name) {
        command.insert(command.end(), {"--", VEXO_QUOTE_PRINTER, "third.ini"});
        command.insert(command.end(), kAllQuotes.begin(), kAllQuotes.end());
        return Process(command, dir.Path(name + ".out"), dir.Path(name + ".err"));
    }
    /// The printer writes a line of totals each second, also when nothing comes any more. This one has received all
    /// quotes; or some are lost, and for half a minute none has come.
    bool IsOver(const std::string& name) const {
        constexpr std::streamoff kTail = 8192;
        constexpr int kQuietLines = 30;
        std::ifstream file(dir.Path(name + ".out"), std::ios::ate | std::ios::binary);
        file.seekg(std::max<std::streamoff>(0, file.tellg() - kTail));
        std::string last;
        int times = 0;
        for (std::string line; std::getline(file, line) && !file.eof();) {
            times = line == last ? times + 1 : 1;
            last = line;
        }
        if (last.find("{\"kind\":\"totals\"") != 0) return false;
        const std::uint64_t received = NumberBehind(last, "\"all\":");
        return received >= kQuotes || (received > 0 && times >= kQuietLines);
    }
    static std::uint64_t NumberBehind(const std::string& text, const std::string& words) {
        const std::size_t at = text.find(words);
        return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + words.size(), nullptr, 10);
    }
    /// Ends the printer when all has come. @return its lines of quotes
    std::vector<std::string> QuotesOf(Process& printer, const std::string& name) const {
        EXPECT_TRUE(hosted::Eventually([&] { return IsOver(name) || !printer.IsRunning(); }));
        printer.Signal(SIGINT);
        printer.Wait();
        std::vector<std::string> quotes;
        std::istringstream lines(dir.Read(name + ".out"));
        for (std::string line; std::getline(lines, line);)
            if (line.find("\"kind\":\"quote\"") != std::string::npos) quotes.push_back(line);
        return quotes;
    }
};

}  // namespace

TEST_F(EndToEnd, AnUnmodifiedProgramPrintsOnARemoteCardWhatItPrintsBesideTheCard) {
    const NatsServer server;
    Process beside = Printer({VEXO_COMMAND, "sim", "run", "--embedded", "--scenario", "replay.ini"}, "beside");
    const std::vector<std::string> expected = QuotesOf(beside, "beside");
    ASSERT_EQ(expected.size(), kQuotes);

    Process remote = Printer({VEXO_COMMAND, "remote", "run", "--from", server.Url()}, "remote");
    ASSERT_TRUE(hosted::Eventually([&] {
        return !remote.IsRunning() || Errors("remote").find("the stream is idle") != std::string::npos;
    })) << Errors("remote");
    Process relay = Start({"--embedded", "--scenario", "replay.ini"}, {"--channel", "3", "--to", server.Url()});
    const std::vector<std::string> quotes = QuotesOf(remote, "remote");
    const nlohmann::json result = End(relay);
    const std::uint64_t lost = NumberBehind(Errors("remote"), "DMA count info: backpress:");
    EXPECT_EQ(quotes.size() + lost, kQuotes) << "lost without a count";
    EXPECT_EQ(result["lost"]["relay"], 0);
    EXPECT_EQ(lost, 0U);
    EXPECT_TRUE(quotes == expected);
    EXPECT_THAT(Errors("remote"), HasSubstr("dma2soft:" + std::to_string(kQuotes) + ", fifo:0, error:0."));
    // For the campaign, which adds them up.
    RecordProperty("quotes", std::to_string(quotes.size()));
    RecordProperty("lost", std::to_string(lost));
}

TEST_F(EndToEnd, AMasterOnARemoteCardEndsAtOnceAndALineSaysWhatToDo) {
    const NatsServer server;
    std::string ini = dir.Read("third.ini");
    ini.replace(ini.find("xilinx0:3"), 9, "xilinx0:0");
    ini.replace(ini.find("[channel3]"), 10, "[channel0]");
    dir.Write("third.ini", ini);
    Process master = Printer({VEXO_COMMAND, "remote", "run", "--from", server.Url()}, "master");
    EXPECT_EQ(master.Wait(), 1);
    EXPECT_THAT(Errors("master"), HasSubstr("vexo remote run --own-registers"));
    EXPECT_THAT(Errors("master"), HasSubstr("Could not create mmio, errmsg:Operation not permitted."));
}

TEST_F(EndToEnd, AMasterWithRegistersOfItsOwnLearnsAndReceivesTheRelaysQuotes) {
    const NatsServer server;
    std::string ini = dir.Read("third.ini");
    ini.replace(ini.find("xilinx0:3"), 9, "xilinx0:0");
    ini.replace(ini.find("[channel3]"), 10, "[channel0]");
    dir.Write("third.ini", ini);
    Process master = Printer({VEXO_COMMAND, "remote", "run", "--own-registers", "--from", server.Url()}, "master");
    EXPECT_TRUE(hosted::Eventually([&] {
        return !master.IsRunning() || Errors("master").find(" bin file is success") != std::string::npos;
    })) << Errors("master");
    EXPECT_TRUE(master.IsRunning()) << Errors("master");
    master.Signal(SIGINT);
    master.Wait();
    EXPECT_THAT(Errors("master"), HasSubstr("hardware version check is success."));
    EXPECT_THAT(Errors("master"), HasSubstr("the day file of this simulated card is "));
}

TEST_F(EndToEnd, ARefusedAddressDoesNotShowItsPassword) {
    Process remote = Printer({VEXO_COMMAND, "remote", "run", "--from", "nats://alice:secret@127.0.0.1"}, "remote");
    EXPECT_EQ(remote.Wait(), 2);
    EXPECT_THAT(Errors("remote"), HasSubstr("VEXO_NATS_USER_FILE"));
    EXPECT_THAT(Errors("remote"), Not(HasSubstr("secret")));
    EXPECT_THAT(dir.Read("remote.out"), IsEmpty());
}

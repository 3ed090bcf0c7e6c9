// The whole way: a card, the relay beside it, a server, and an unmodified program on a remote card.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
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

// Few enough for the memory of a connection, so that no reader is too slow for them.
constexpr std::uint32_t kQuotes = 30'000;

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
            files.addPacket(stream, n * std::uint64_t{20'000}, &packet, sizeof packet);
        }
        files.close(kQuotes * std::uint64_t{20'000});
        dir.Write("replay.ini", "[replay]\nfile = day.pcapng\n");
    }

    Process Printer(std::vector<std::string> command, const std::string& name) {
        command.insert(command.end(), {"--", VEXO_QUOTE_PRINTER, "third.ini"});
        command.insert(command.end(), kAllQuotes.begin(), kAllQuotes.end());
        return Process(command, dir.Path(name + ".out"), dir.Path(name + ".err"));
    }
    /// The printer writes a line of totals each second, also when nothing comes any more.
    bool HasTotal(const std::string& name, std::uint32_t quotes) const {
        constexpr std::streamoff kTail = 4096;
        std::ifstream file(dir.Path(name + ".out"), std::ios::ate | std::ios::binary);
        file.seekg(std::max<std::streamoff>(0, file.tellg() - kTail));
        const std::string tail(std::istreambuf_iterator<char>(file), {});
        return tail.find("\"all\":" + std::to_string(quotes) + ",") != std::string::npos;
    }
    /// Ends the printer when it has all quotes. @return its lines of quotes
    std::vector<std::string> QuotesOf(Process& printer, const std::string& name) const {
        EXPECT_TRUE(hosted::Eventually([&] { return HasTotal(name, kQuotes) || !printer.IsRunning(); }));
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
    EXPECT_EQ(result["sent"], kQuotes);
    EXPECT_TRUE(quotes == expected);
    EXPECT_THAT(Errors("remote"), HasSubstr("backpress:0, dma2soft:" + std::to_string(kQuotes) + ", fifo:0, error:0."));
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

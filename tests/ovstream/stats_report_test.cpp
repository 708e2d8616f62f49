// The console's listening reports and exports over a real engine and a statistics file with a
// day worked out by hand: the page's figures, its charts as well-formed SVG with tables that
// say the same, exports that parse back, the API's summary behind its token, and the event
// loop answering others while a long export is gathered.
#include "base/credentials.h"
#include "ovstream/engine_ports.h"
#include "ovstream/test_client.h"
#include "stats/known_day.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <poll.h>
#include <sqlite3.h>
#include <thread>

namespace orvanta::engine {
namespace {

using test::ExpectHas;

constexpr char kPassword[] = "c0rrect horse";
constexpr char kDayQuery[] = "from=2024-05-06&to=2024-05-06";

// Records of a CSV text (RFC 4180): quoted fields may hold commas, quotes and line breaks.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::string& field = records.back().back();
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            records.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            records.emplace_back(1);
        } else {
            field += c;
        }
    }
    if (records.back().size() == 1 && records.back()[0].empty()) {
        records.pop_back();
    }
    return records;
}

// Whether python3 reads `text` as `what` ("xml" or "json") without an error.
bool PythonParses(const std::string& text, const char* what, const std::string& folder) {
    const std::string file = folder + "/parsed." + what;
    test::WriteFile(file, text);
    const std::string code = std::string(what) == "xml"
                                 ? "import sys,xml.etree.ElementTree as E; E.parse(sys.argv[1])"
                                 : "import sys,json; json.load(open(sys.argv[1]))";
    return std::system(("python3 -c '" + code + "' " + file).c_str()) == 0;
}

std::string Body(const std::string& answer) {
    const size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

class StatsReportTest : public test::EngineFixture {
protected:
    void SetUp() override {
        m_settings.adminPasswordHash = MakePasswordHash(kPassword);
        m_settings.adminApiTokenHash = ApiTokenHash(m_token);
        m_settings.statsFolder = m_dir.Path();
        m_settings.statsKeepDays = test::kKeepForever;
    }
    // Logs in: the session's id.
    std::string LogIn() {
        const std::string body = "user=admin&password=c0rrect+horse";
        const std::string answer =
            Get("POST /admin/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
        const size_t at = answer.find("ovadmin=");
        return at == std::string::npos ? "" : answer.substr(at + 8, 64);
    }
    std::string Console(const std::string& target, const std::string& id) {
        return Get("GET " + target +
                   " HTTP/1.1\r\nConnection: close\r\nHost: 127.0.0.1\r\nCookie: ovadmin=" + id +
                   "\r\n\r\n");
    }
    std::string Api(const std::string& target) {
        return Get("GET " + target + " HTTP/1.1\r\nConnection: close\r\nAuthorization: Bearer " +
                   m_token + "\r\n\r\n");
    }

    test::TempDir m_dir;
    std::string m_token = NewApiToken();
};

TEST_F(StatsReportTest, ThePageShowsTheDaysFiguresWithChartsAndTablesThatAgree) {
    test::WriteKnownDay(m_dir.Path());
    Start();
    const std::string id = LogIn();
    ASSERT_EQ(id.size(), 64u);
    ExpectHas(Console("/admin/", id), {"<a href=\"/admin/reports\">Reports</a>"});

    const std::string page = Console(std::string("/admin/reports?") + kDayQuery, id);
    ExpectHas(
        page,
        {"200 OK", "Content-Security-Policy: default-src 'none'", "<h1>Listening reports",
         "2024-05-06 (UTC)",
         "Total listening hours</th><td>4.41</td>",  // 15870 s
         "Sessions</th><td>6</td>",
         "Unique listeners (networks: /24 for IPv4, /48 for IPv6)</th><td>4</td>",
         "Average session</th><td>42 min 25 s</td>", "Median session</th><td>20 min 00 s",
         "Peak listeners</th><td>4 at 2024-05-06 12:30 UTC</td>",
         // The tables beside the charts.
         "<th scope=\"row\">2024-05-06 10:01</th><td>3.0</td>",
         "<th scope=\"row\">Mon</th><td>-</td>", "<th scope=\"row\">under 1 min</th><td>1</td>",
         "<th scope=\"row\">15-30 min</th><td>0</td>",
         "<th scope=\"row\">2 h or more</th><td>1</td>",
         "<th scope=\"row\">vlc</th><td>3</td><td>1.57</td>",
         "<th scope=\"row\">=HYPERLINK(&quot;x&quot;)</th><td>2024-05-06 12:00:00</td><td>4</"
         "td><td>1</td><td>4</td><td>-3</td>",
         "/admin/reports/export?what=titles&amp;format=csv&amp;from=2024-05-06&amp;to="
         "2024-05-06"});
    // Every chart parses as XML, and draws the numbers its table holds.
    size_t charts = 0;
    for (size_t at = page.find("<svg"); at != std::string::npos; at = page.find("<svg", at + 1)) {
        const std::string svg = page.substr(at, page.find("</svg>", at) + 6 - at);
        EXPECT_TRUE(PythonParses(svg, "xml", m_dir.Path())) << svg;
        ++charts;
    }
    EXPECT_EQ(charts, 5u);
    ExpectHas(page, {">-3</text>", ">+1</text>", ">3</text>"});

    // A day with nothing, and dates that are no dates.
    ExpectHas(Console("/admin/reports?from=2024-05-01&to=2024-05-01", id),
              {"No listening was recorded in this range."});
    ExpectHas(Console("/admin/reports?from=2024-05-07&to=2024-05-01", id),
              {"The first day comes after the last."});
    // Icecast's statistics for tools with the source password are where they were.
    ExpectHas(Get("GET /admin/stats HTTP/1.0\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n\r\n"),
              {"200 OK", "<icestats>"});
}

TEST_F(StatsReportTest, ExportsParseBackAndTheApiSummarisesBehindItsToken) {
    test::WriteKnownDay(m_dir.Path());
    Start();
    const std::string id = LogIn();
    const std::string csv =
        Console(std::string("/admin/reports/export?what=titles&format=csv&") + kDayQuery, id);
    ExpectHas(csv, {"200 OK", "text/csv",
                    "Content-Disposition: attachment; "
                    "filename=\"titles-2024-05-06-to-2024-05-06.csv\""});
    const auto records = ParseCsv(Body(csv));
    ASSERT_EQ(records.size(), 3u) << Body(csv);
    EXPECT_EQ(records[0][2], "title");
    EXPECT_EQ(records[1][2], "Blue, in \"Green\"");
    EXPECT_EQ(records[2][2], "'=HYPERLINK(\"x\")") << "no formula for a spreadsheet";
    EXPECT_EQ(records[2][6], "-3") << "numbers are left alone";

    const std::string json =
        Api(std::string("/admin/api/stats/export?what=sessions&format=json&") + kDayQuery);
    ExpectHas(json, {"200 OK", "application/json", "sessions-2024-05-06-to-2024-05-06.json",
                     "\"address\":\"192.0.2.0\"", "\"kind\":\"relay\"", "\"cut\":false"});
    EXPECT_TRUE(PythonParses(Body(json), "json", m_dir.Path())) << Body(json);

    ExpectHas(
        Api(std::string("/admin/api/stats?") + kDayQuery),
        {"200 OK", "\"sessions\":6,", "\"unique_listeners\":4,", "\"median_seconds\":1200.000",
         "\"peak_listeners\":4,", "\"peak_at\":\"2024-05-06T12:30:00Z\""});
    ExpectHas(Get(std::string("GET /admin/api/stats?") + kDayQuery + " HTTP/1.0\r\n\r\n"),
              {"401 Unauthorized"});
    ExpectHas(Api("/admin/api/stats/export?what=everything"), {"400 Bad Request"});
}

TEST_F(StatsReportTest, WithStatisticsOffThePageSaysSo) {
    m_settings.statsEnabled = false;
    Start();
    const std::string id = LogIn();
    ExpectHas(Console("/admin/reports", id), {"200 OK", "Statistics are off"});
    ExpectHas(Api("/admin/api/stats"), {"409 Conflict"});
}

TEST_F(StatsReportTest, TheLoopAnswersOthersWhileALongExportIsGathered) {
    {
        StatsStore::Options options;
        options.folder = m_dir.Path();
        StatsStore store(options);
    }
    // Many sessions at once, straight into the file: the export takes a good while to gather.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(StatsStore::FilePathIn(m_dir.Path()).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 400000) INSERT INTO listener_sessions (started, ended, "
                           "seconds, bytes, kind, tls, player, address) SELECT 1714953600 + i % "
                           "80000, 1714953700 + i % 80000, 100, 1600000, 'stream', 0, 'vlc', "
                           "'192.0.2.0' FROM n",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    Start();
    test::TestClient exporting(m_port);
    exporting.Send(std::string("GET /admin/api/stats/export?what=sessions&") + kDayQuery +
                   " HTTP/1.0\r\nAuthorization: Bearer " + m_token + "\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ExpectHas(Get("GET /status-json.xsl HTTP/1.0\r\n\r\n"), {"200 OK"});
    pollfd pending{exporting.Fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&pending, 1, 0), 0) << "the status page waited for the export";
    EXPECT_NE(exporting.ReadUntil("\r\n\r\n", 60000).find("200 OK"), std::string::npos);
}

}  // namespace
}  // namespace orvanta::engine

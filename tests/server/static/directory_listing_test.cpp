/*
 * Tests the directory listing from small parts to the full reply. The parts are the CSS class
 * picked from a name's extension, the date and size texts, HTML and link escaping, single table
 * rows, and the whole page with its embedded icon rules. Pure helpers get hand-built ListingEntry
 * values. ReadDirectoryEntries and ListDirectory run against a real TempDir, and ListDirectory's
 * output is caught by a FakeReplyChannel. The fixture's ExpectedPage rebuilds the page from the
 * same folder, so the sent bytes can be compared exactly.
 */
#include "static/directory_listing.h"
#include "http/html_escape.h"
#include "support/gunzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "common/utf8_text.h"
#include "static/listing_icons.h"
#include "support/fake_reply_channel.h"
#include "support/temp_dir.h"

namespace {

// Counts matches that do not overlap, because each search restarts just past the previous match.
// For example, part "aa" in "aaaa" counts 2, not 3.
int CountOf(const Text& text, const Text& part) {
    int n = 0;
    for (size_t at = text.find(part); at != Text::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Shifts six bits per alphabet character into an accumulator and emits a byte whenever eight or
// more bits are pending. It stops at the first '=' and returns an empty result for any character
// outside the alphabet. Trace for "TWE=": T=19 and W=22 give 12 bits, which emit 0x4D ('M') and
// keep 4. E=4 brings the count to 10 and emits 0x61 ('a'). Then '=' ends the loop, giving "Ma".
// Bits that overflow the 32-bit accumulator are never read, since at most count+8 low bits are
// used.
Bytes Base64Decode(const Text& text) {
    static const Text kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        size_t value = kAlphabet.find(c);
        if (value == Text::npos) return Bytes();
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

// Each byte passes through uint8_t before widening, so a char with its high bit set cannot
// sign-extend into the upper bits. The caller must ensure at+4 does not exceed the size.
uint32_t BigEndian(const Bytes& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}


// The fixed write time lets rows and pages be compared as literal text. Size defaults to 0.
ListingEntry File(const Text& name, int64_t size = 0) {
    ListingEntry entry;
    entry.name = name;
    entry.size = size;
    entry.lastWrite = DateTime{2026, 1, 2, 3, 4, 5};
    return entry;
}

ListingEntry Folder(const Text& name) {
    ListingEntry entry = File(name);
    entry.directory = true;
    return entry;
}

}  // namespace

// The extension match is case-sensitive: "photo.jpg" is an image, but "photo.JPG" falls back to
// bkfile. A name without an extension such as README gets bkhtml, while "index.htm" and a name
// ending in a dot get bkfile.
TEST(DirectoryListing, FileTypeClassByExactExtension) {
    struct Case {
        const char* name;
        const char* cssClass;
    } cases[] = {
        {"site.css", "bkcss"},     {"a.html", "bkhtml"},      {"b.shtml", "bkhtml"},     {"README", "bkhtml"},
        {"index.htm", "bkfile"},   {"Main.java", "bkjava"},   {"report.docx", "bkoffice"}, {"t.xls", "bkoffice"},
        {"index.php", "bkphp"},    {"setup.exe", "bkbinary"}, {"archive.tar.gz", "bkbinary"}, {"a.7z", "bkbinary"},
        {"app.js", "bkscript"},    {"run.vbs", "bkscript"},   {"clip.mkv", "bkmovie"},   {"m.3gp", "bkmovie"},
        {"song.flac", "bkmusic"},  {"logo.svg", "bkimage"},   {"photo.jpg", "bkimage"},  {"photo.JPG", "bkfile"},
        {"notes.txt", "bkfile"},   {"trailing.", "bkfile"},
    };
    for (const Case& c : cases) EXPECT_EQ(FileTypeClass(c.name), c.cssClass) << c.name;
}

// Every date field is zero-padded to a fixed width. 1601-01-01 is the start of the platform's
// FILETIME range.
TEST(DirectoryListing, DateAndSizeTexts) {
    EXPECT_EQ(FormatDateTime(DateTime{2026, 1, 2, 3, 4, 5}), "2026-01-02 03:04:05");
    EXPECT_EQ(FormatDateTime(DateTime{1601, 1, 1, 0, 0, 0}), "1601-01-01 00:00:00");
    EXPECT_EQ(FormatDateTime(DateTime{2026, 12, 31, 23, 59, 59}), "2026-12-31 23:59:59");
    // The wording is the platform's; the numbers are ours.
    EXPECT_NE(FormatFileSize(0).find('0'), Text::npos);
    // 1536 bytes is 1.5 × 1024, so any wording must contain "1.5".
    EXPECT_NE(FormatFileSize(1536).find("1.5"), Text::npos) << FormatFileSize(1536);
    EXPECT_NE(FormatFileSize(5 * 1048576).find('5'), Text::npos);
}

// The same text goes through both encoders. HTML escaping turns & < > " ' into entities and leaves
// % # ? and non-ASCII alone. Percent encoding keeps letters, digits, / - _ and ., encodes space,
// quote, &, #, %, <, >, " and ?, and writes non-ASCII text as its UTF-8 bytes.
TEST(DirectoryListing, EscapingOfNamesAndLinks) {
    struct Case {
        const char* text;
        const char* html;
        const char* link;
    } cases[] = {
        {"plain-name_1.txt", "plain-name_1.txt", "plain-name_1.txt"},
        {"it's & #1 100%.txt", "it&#39;s &amp; #1 100%.txt", "it%27s%20%26%20%231%20100%25.txt"},
        {"<b>\"q\"?", "&lt;b&gt;&quot;q&quot;?", "%3Cb%3E%22q%22%3F"},
        {"/docs/a b/", "/docs/a b/", "/docs/a%20b/"},
        {"中文.txt", "中文.txt", "%E4%B8%AD%E6%96%87.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EscapeHtml(c.text), c.html);
        EXPECT_EQ(PercentEncodePath(c.text), c.link);
    }
}

TEST(DirectoryListing, Rows) {
    // A folder row links to the parent path plus the encoded name with a trailing slash, and shows
    // &lt;DIR&gt; where a file shows its size.
    EXPECT_EQ(ListingRow(Folder("sub dir"), "/docs/"),
              "<tr ondblclick=cka(this)><td class='bkdir'><a href='/docs/sub%20dir/'>sub dir</a><td>&lt;DIR&gt;</td>"
              "<td>2026-01-02 03:04:05</td></tr>");
    EXPECT_EQ(ListingRow(File("y.css", 10), "/"),
              "<tr ondblclick=cka(this)><td class='bkcss'><a href='/y.css'>y.css</a><td>" + FormatFileSize(10) +
                  "</td><td>2026-01-02 03:04:05</td></tr>");
    // Placeholders inside a name stay as they are.
    Text row = ListingRow(File("%d%s%i.txt"), "/");
    // Each % in the name becomes %25 in the link but stays literal in the visible text.
    EXPECT_NE(row.find("<a href='/%25d%25s%25i.txt'>%d%s%i.txt</a>"), Text::npos) << row;
    EXPECT_NE(row.find("class='bkfile'"), Text::npos);
    // A quote in a name cannot end the link's attribute.
    row = ListingRow(File("it's.txt"), "/");
    // The href is quoted with single quotes, so the quote must appear as %27 in the link and as
    // &#39; in the text.
    EXPECT_NE(row.find("href='/it%27s.txt'>it&#39;s.txt</a>"), Text::npos) << row;
}

// With no entries, the only row is the return-to-parent link. So the row marker occurs once and
// the total reads 0.
TEST(DirectoryListing, EmptyPage) {
    Text page = BuildListingPage("/empty", {});
    EXPECT_NE(page.find("<title>目录:/empty</title>"), Text::npos);
    EXPECT_NE(page.find("<h3>/empty</h3>"), Text::npos);
    EXPECT_NE(page.find("共计(Sum):0个对象"), Text::npos);
    // The server name appears exactly twice: once in the meta tag and once in the right-floated
    // footer div.
    EXPECT_EQ(CountOf(page, "content=\"Varne HTTP Server\"/>"), 1);
    EXPECT_EQ(CountOf(page, "<div style='float:right;margin-right:10px'>Varne HTTP Server</div>"), 1);
    EXPECT_EQ(CountOf(page, "<tr ondblclick=cka(this)>"), 1);
    EXPECT_NE(page.find("<a href='../'>.. 返回上级目录(Return)</a>"), Text::npos);
    // The closing run "</tr></tbody></table></body></html>" is 35 characters long, so the page
    // must end with it exactly.
    EXPECT_EQ(page.rfind("</tr></tbody></table></body></html>"), page.size() - 35);
    // The offset +3 is where % sits inside "100%;", so the first % anywhere in the page must
    // belong to that style value.
    EXPECT_EQ(page.find('%'), page.find("100%;") + 3) << "no placeholder is left";
}

TEST(DirectoryListing, PageWithEntries) {
    // The path "/a<b>" gains a trailing slash, is escaped in the title and is percent-encoded in
    // every link. The entries come out in the order given (b, a, z, y), so the page builder does
    // no sorting of its own.
    Text page = BuildListingPage("/a<b>", {Folder("b"), Folder("a"), File("z.txt", 3), File("y.css", 4)});
    EXPECT_NE(page.find("<title>目录:/a&lt;b&gt;/</title>"), Text::npos);
    EXPECT_NE(page.find("共计(Sum):4个对象"), Text::npos);
    size_t b = page.find("href='/a%3Cb%3E/b/'"), a = page.find("href='/a%3Cb%3E/a/'");
    size_t z = page.find("href='/a%3Cb%3E/z.txt'"), y = page.find("href='/a%3Cb%3E/y.css'");
    ASSERT_NE(y, Text::npos);
    EXPECT_LT(b, a);
    EXPECT_LT(a, z);
    EXPECT_LT(z, y);
}

// kListingIcons must hold the thirteen classes in this order. Each must appear, in the same order,
// as a style rule carrying its PNG as a base64 data URL. Each decoded icon is then checked for the
// PNG signature, an IHDR chunk first, and a width and height of 16.
TEST(DirectoryListing, ThirteenIconsInTheStyleRules) {
    const char* order[] = {"bkrtn",   "bkdir",    "bkfile",   "bkmovie",  "bkhtml", "bkmusic", "bkphp",
                           "bkscript", "bkimage", "bkbinary", "bkoffice", "bkjava", "bkcss"};
    Text page = BuildListingPage("/", {});
    size_t last = 0;
    for (size_t i = 0; i < kListingIconCount; ++i) {
        SCOPED_TRACE(order[i]);
        EXPECT_STREQ(kListingIcons[i].cssClass, order[i]);
        Text rule = Text(".") + order[i] + "{padding-left:30px;background:white url('data:image/png;base64," +
                    kListingIcons[i].base64Png + "')no-repeat 10px center}";
        size_t at = page.find(rule);
        ASSERT_NE(at, Text::npos);
        EXPECT_GT(at, last);
        last = at;
        Bytes png = Base64Decode(kListingIcons[i].base64Png);
        // 33 bytes is the 8-byte signature plus the full 25-byte IHDR chunk (4 length, 4 type, 13
        // data, 4 CRC). The big-endian width and height sit at offsets 16 and 20.
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png.substr(0, 8), Bytes("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(BigEndian(png, 16), 16u);
        EXPECT_EQ(BigEndian(png, 20), 16u);
    }
}

// z.txt is held open with share mode 0 while the folder is read, yet its size of 5 must still come
// back. Folders must come before files. A missing folder and an empty folder both give an empty
// vector, so "." and ".." are never counted.
TEST(DirectoryListing, EntriesFoldersFirstWithSizesAndTimesEvenWhenLocked) {
    TempDir dir;
    CreateDirectoryA(dir.File("b").c_str(), nullptr);
    CreateDirectoryA(dir.File("a").c_str(), nullptr);
    dir.Write("z.txt", "12345");
    dir.Write("y.css", "123");
    HANDLE locked = CreateFileA(dir.File("z.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    std::vector<ListingEntry> entries = ReadDirectoryEntries(dir.Path() + "\\");
    CloseHandle(locked);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_TRUE(entries[0].directory);
    EXPECT_TRUE(entries[1].directory);
    EXPECT_FALSE(entries[2].directory);
    EXPECT_FALSE(entries[3].directory);
    for (const ListingEntry& e : entries) {
        SCOPED_TRACE(e.name);
        // The write times are real creation times, so a year from 2020 onward shows the timestamp
        // conversion produced a real date.
        EXPECT_GE(e.lastWrite.year, 2020);
        if (e.name == "z.txt") {
            EXPECT_EQ(e.size, 5);
        }
        if (e.name == "y.css") {
            EXPECT_EQ(e.size, 3);
        }
    }
    EXPECT_TRUE(ReadDirectoryEntries(dir.File("missing") + "\\").empty());
    CreateDirectoryA(dir.File("empty").c_str(), nullptr);
    EXPECT_TRUE(ReadDirectoryEntries(dir.File("empty") + "\\").empty());
}

namespace {

// A folder to list and a request for it.
class ListDirectoryReply : public testing::Test {
protected:
    // Forty one-byte files and a subfolder make the page longer than 3000 bytes, so a Buffer of
    // 1000 forces several sends. Gzip starts off so bodies compare as plain text.
    void SetUp() override {
        CreateDirectoryA(dir_.File("docs").c_str(), nullptr);
        for (int i = 0; i < 40; ++i) dir_.Write("file number " + std::to_string(i) + ".txt", "x");
        request_.method = "GET";
        settings_.Buffer = 1000;
        settings_.EnableGZIP = false;
    }
    // The page is sent as UTF-8, so the expectation is encoded the same way before comparing
    // bytes.
    Bytes ExpectedPage() const { return ToUtf8(BuildListingPage("/list/", ReadDirectoryEntries(dir_.Path() + "\\"))); }

    TempDir dir_;
    HeaderSet request_{};
    HeaderSet response_{};
    ServerSettings settings_;
    FakeReplyChannel channel_;
};

TEST_F(ListDirectoryReply, SendsHeaderThenPiecesAndClosesWithoutKeepAlive) {
    response_.connection = "Keep-Alive";
    // The request carries no Connection header, so the sent header says close even though the
    // response asked for Keep-Alive. ListDirectory returns true in this case.
    EXPECT_TRUE(ListDirectory(dir_.Path(), "/list/", request_, response_, channel_, settings_));
    const Bytes page = ExpectedPage();
    ASSERT_GT(page.size(), 3000u);
    ASSERT_EQ(channel_.headerSets.size(), 1u);
    const HeaderSet& sent = channel_.headerSets[0];
    EXPECT_EQ(sent.status, "200 OK");
    EXPECT_EQ(sent.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(sent.contentEncoding, "");
    EXPECT_EQ(sent.contentLength, std::to_string(page.size()));
    EXPECT_EQ(sent.connection, "close") << "the reply says that the connection closes";
    EXPECT_EQ(channel_.Body(), page);
    std::vector<size_t> pieces = channel_.BodySends();
    // (size + 999) / 1000 is the ceiling of size/1000. For example, 3500 bytes means four sends.
    // Every send but the last must be a full 1000 bytes.
    ASSERT_EQ(pieces.size(), (page.size() + 999) / 1000);
    for (size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i], 1000u);
    EXPECT_EQ(response_.contentLength, sent.contentLength) << "left for the access-log line";
}

TEST_F(ListDirectoryReply, KeepAliveRequestKeepsTheConnection) {
    // Either spelling of keep-alive in the request keeps the response's Keep-Alive, and
    // ListDirectory then returns false. Here the path also carries a trailing backslash, which
    // must work the same.
    for (const char* connection : {"keep-alive", "Keep-Alive"}) {
        SCOPED_TRACE(connection);
        response_ = HeaderSet{};
        response_.connection = "Keep-Alive";
        request_.connection = connection;
        EXPECT_FALSE(ListDirectory(dir_.Path() + "\\", "/list/", request_, response_, channel_, settings_));
        EXPECT_EQ(response_.connection, "Keep-Alive");
    }
}

// A HEAD reply puts only the header block on the wire, but Content-Length still states the full
// page length.
TEST_F(ListDirectoryReply, HeadGetsTheHeaderBlockOnly) {
    request_.method = "HEAD";
    ListDirectory(dir_.Path(), "/list/", request_, response_, channel_, settings_);
    EXPECT_EQ(channel_.wire, FakeReplyChannel::kHeaderBlock);
    EXPECT_EQ(channel_.headerSets[0].contentLength, std::to_string(ExpectedPage().size()));
}

// Gzip is applied only when the settings allow it and the response is marked gzip. Content-Length
// then counts the compressed bytes, which must gunzip back to the page.
TEST_F(ListDirectoryReply, CompressedWhenTheReplyIsMarkedGzip) {
    settings_.EnableGZIP = true;
    response_.contentEncoding = "gzip";
    ListDirectory(dir_.Path(), "/list/", request_, response_, channel_, settings_);
    EXPECT_EQ(channel_.headerSets[0].contentEncoding, "gzip");
    EXPECT_EQ(channel_.headerSets[0].contentLength, std::to_string(channel_.Body().size()));
    EXPECT_EQ(Gunzip(channel_.Body()), ExpectedPage());

    // Compression switched off: the page goes plain and claims no encoding.
    settings_.EnableGZIP = false;
    response_ = HeaderSet{};
    response_.contentEncoding = "gzip";
    // A fresh channel makes Body() hold only the second reply.
    channel_ = FakeReplyChannel();
    ListDirectory(dir_.Path(), "/list/", request_, response_, channel_, settings_);
    EXPECT_EQ(channel_.headerSets[0].contentEncoding, "");
    EXPECT_EQ(channel_.Body(), ExpectedPage());
}

// A Buffer of 0 means no splitting: the page goes out in a single send.
TEST_F(ListDirectoryReply, BufferOfZeroSendsThePageWhole) {
    settings_.Buffer = 0;
    ListDirectory(dir_.Path(), "/list/", request_, response_, channel_, settings_);
    EXPECT_EQ(channel_.BodySends().size(), 1u);
    EXPECT_EQ(channel_.Body(), ExpectedPage());
}

}  // namespace

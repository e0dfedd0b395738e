/*
 * Builds an HTML listing of a folder and sends it as a reply. ReadDirectoryEntries collects the
 * folder's entries, folders before files, each group in search order. BuildListingPage fills a
 * cached page template with the heading, the entry count and the server name, and adds one row per
 * entry with a percent-encoded UTF-8 link and a CSS icon class chosen by extension. ListDirectory
 * converts the page to UTF-8, gzips it when allowed, sets the headers, announces the request test,
 * sends the headers and then the body in pieces, and returns whether the connection must close.
 */
#include "static/directory_listing.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/code_page.h"
#include "common/utf8_text.h"
#include "http/html_escape.h"
#include "http/keep_alive.h"
#include "http/mime_type.h"
#include "static/gzip_compress.h"
#include "static/listing_icons.h"

namespace {

// Substituted for %sn, both in the generator meta tag and in the table footer.
const char kServerName[] = "Varne HTTP Server";

const char kPageHead[] =
    "<!DOCTYPE HTML><html><head><meta name=\"generator\"content=\"%sn\"/><title>目录:%l</title><script>"
    "function cka(o){o.getElementsByTagName(\"a\")[0].click()}</script></head><body><style>"
    "tr{background-color:#ffffff;line-height:1.3}body{background-color:#e5e5e5}a{text-decoration:none}"
    "tbody tr:hover a{color:white}tbody tr:hover td{background-color:#444444;color:white}tr a:hover{color:orange}"
    ".thd tr{background-color:#aaaaaa;height:24px;border-bottom:1px solid#777777;line-height:1.4}";

// %l is the heading, %fs the entry count and %sn the server name. The row linking to "../" is
// always the first row of the body.
const char kPageTable[] =
    "</style><h3>%l</h3><table style='width:100%;border-collapse: collapse;border-bottom:1px solid #888888;"
    "border-right:1px solid #cccccc'id='mtb'><thead Class='thd'><tr><td>&nbsp;&nbsp;名称/Name</td>"
    "<td>大小/Size</td><td>日期/Date</td></tr></thead>"
    "<tfoot Class='thd'><tr><td colspan='3'><div style='margin-left:10px;float:left'>共计(Sum):%fs个对象</div>"
    "<div style='float:right;margin-right:10px'>%sn</div></td></tr></tfoot><tbody>"
    "<tr ondblclick=cka(this)><td class='bkrtn'><a href='../'>.. 返回上级目录(Return)</a><td></td><td></td></tr>";

// %i is the icon class, %h the link, %n the escaped name, %s the size and %d the date.
const char kRowTemplate[] =
    "<tr ondblclick=cka(this)><td class='%i'><a href='%h'>%n</a><td>%s</td><td>%d</td></tr>";

const char kPageEnd[] = "</tbody></table></body></html>";

// The first rule that lists an extension gives its class; extensions are compared exactly as
// FileExtension returns them.
struct ClassRule {
    const char* cssClass;
    std::vector<const char*> extensions;
};

const ClassRule kClassRules[] = {
    {"bkcss", {"css"}},
    {"bkhtml", {"html", "shtml"}},
    {"bkjava", {"java"}},
    {"bkoffice", {"xls", "ppt", "doc", "docx", "xlsx", "pptx"}},
    {"bkphp", {"php"}},
    {"bkbinary", {"exe", "zip", "7z", "rar", "tar", "gz", "bin", "tgz", "bz2", "iso"}},
    {"bkscript", {"js", "vbs"}},
    {"bkmovie", {"mp4", "mov", "rm", "rmvb", "wmv", "avi", "3gp", "flv", "mkv"}},
    {"bkmusic", {"mp3", "wav", "ogg", "wma", "aac", "flac"}},
    {"bkimage", {"ico", "png", "bmp", "jpg", "jpeg", "tiff", "tif", "gif", "jng", "svg"}},
};

// The page up to the first entry row, with its placeholders still in it.
const Text& PageTemplate() {
    // Built once, on first use, as a function-local static: the head, then one CSS rule per icon
    // class with its PNG inlined, then the table start.
    static const Text page = [] {
        Text text = kPageHead;
        for (const ListingIcon& icon : kListingIcons)
            text += Text(".") + icon.cssClass + "{padding-left:30px;background:white url('data:image/png;base64," +
                    icon.base64Png + "')no-repeat 10px center}";
        return text + kPageTable;
    }();
    return page;
}

// An empty path becomes "/".
Text WithTrailingSlash(const Text& path) { return !path.empty() && path.back() == '/' ? path : path + "/"; }

ListingEntry EntryOf(const WIN32_FIND_DATAA& found) {
    ListingEntry entry;
    entry.name = found.cFileName;
    entry.directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The two 32-bit halves form one 64-bit size: high 1 and low 0 give 4294967296.
    entry.size = static_cast<int64_t>((static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
    entry.lastWrite = DateTimeFromFileTime(found.ftLastWriteTime);
    return entry;
}

// Pieces of the Buffer setting; a setting of 0 or below sends the body whole.
void SendInPieces(ReplyChannel& channel, const Bytes& body, int32_t buffer) {
    // With a Buffer of 1000, a 2500-byte body goes out as 1000, 1000 and 500 bytes. The piece size
    // is never 0, so the loop always advances, and an empty body sends nothing.
    const size_t piece = buffer > 0 ? static_cast<size_t>(buffer) : std::max<size_t>(body.size(), 1);
    for (size_t at = 0; at < body.size(); at += piece)
        channel.Send(body.data() + at, std::min(piece, body.size() - at));
}

}  // namespace

// Names whose extension no rule lists get "bkfile".
Text FileTypeClass(const Text& name) {
    const Text extension = FileExtension(name);
    for (const ClassRule& rule : kClassRules)
        for (const char* known : rule.extensions)
            if (extension == known) return rule.cssClass;
    return "bkfile";
}

// Every field except the year is zero-padded to two digits.
Text FormatDateTime(const DateTime& time) {
    char text[48];
    snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour,
             time.minute, time.second);
    return text;
}

// The shell formats the size into at most 20 wide characters, which are then converted back to
// Text.
Text FormatFileSize(int64_t size) {
    wchar_t text[20] = {};
    StrFormatByteSizeW(size, text, 20);
    return FromWide(text, 20);
}

// Works on the UTF-8 bytes. Letters, digits, "-", ".", "_", "~" and "/" pass as they are; every
// other byte becomes "%" and two upper-case hex digits, so a space becomes "%20".
Text PercentEncodePath(const Text& text) {
    static const char kDigits[] = "0123456789ABCDEF";
    Text out;
    for (unsigned char c : ToUtf8(text)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    return out;
}

std::vector<ListingEntry> ReadDirectoryEntries(const Text& directory) {
    std::vector<ListingEntry> folders, files;
    WIN32_FIND_DATAA found;
    // The directory must end in "\" for the pattern to search inside it. A failed search gives an
    // empty list.
    HANDLE search = FindFirstFileA((directory + "*.*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return folders;
    do {
        ListingEntry entry = EntryOf(found);
        if (!entry.directory) {
            files.push_back(entry);
        } else if (entry.name != "." && entry.name != "..") {
            folders.push_back(entry);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // Folders come first, then files.
    folders.insert(folders.end(), files.begin(), files.end());
    return folders;
}

Text ListingRow(const ListingEntry& entry, const Text& linkBase) {
    // The "/" for a folder is added after encoding, so it stays a path separator in the link.
    const Text link = PercentEncodePath(linkBase + entry.name) + (entry.directory ? "/" : "");
    return FillPlaceholders(kRowTemplate, {
                                              {"%i", entry.directory ? "bkdir" : FileTypeClass(entry.name)},
                                              {"%h", link},
                                              {"%n", EscapeHtml(entry.name)},
                                              {"%s", entry.directory ? "&lt;DIR&gt;" : FormatFileSize(entry.size)},
                                              {"%d", FormatDateTime(entry.lastWrite)},
                                          });
}

Text BuildListingPage(const Text& shownPath, const std::vector<ListingEntry>& entries) {
    // Rows link below the shown path with a "/" after it; the heading shows
    // that path too, or the path as given when there is no row.
    const Text linkBase = WithTrailingSlash(shownPath);
    // With no entries the heading is the shown path unchanged; otherwise it carries a trailing
    // "/".
    const Text heading = entries.empty() ? shownPath : linkBase;
    Text page = FillPlaceholders(PageTemplate(), {
                                                     {"%l", EscapeHtml(heading)},
                                                     {"%sn", kServerName},
                                                     {"%fs", std::to_string(entries.size())},
                                                 });
    for (const ListingEntry& entry : entries) page += ListingRow(entry, linkBase);
    return page + kPageEnd;
}

bool ListDirectory(const Text& directory, const Text& shownPath, const HeaderSet& request, HeaderSet& response,
                   ReplyChannel& channel, const ServerSettings& settings) {
    // Ensures the trailing "\" that ReadDirectoryEntries needs before it appends "*.*".
    const Text folder = !directory.empty() && directory.back() == '\\' ? directory : directory + "\\";
    Bytes body = ToUtf8(BuildListingPage(shownPath, ReadDirectoryEntries(folder)));
    response.status = "200 OK";
    response.contentType = "text/html; charset=utf-8";
    Bytes compressed;
    // Compression happens only when the setting allows it and the router chose gzip. An empty
    // result, whether from failure or from no attempt, clears Content-Encoding and sends the page
    // uncompressed.
    if (settings.EnableGZIP && response.contentEncoding == "gzip") compressed = GzipCompress(body, settings.GZIPCompressLevel);
    if (compressed.empty()) {
        response.contentEncoding.clear();
    } else {
        body = compressed;
    }
    // The length is that of the body actually sent, taken after any compression.
    response.contentLength = std::to_string(body.size());
    // The announcement comes before the keep-alive decision, so the headers state what the test
    // decides.
    AnnounceRequestTest(request, response);
    const bool close = !KeepsConnection(KeepAliveTest::kRequest, request, response);
    SendAll(channel, channel.BuildHeaders(response));
    // A HEAD reply sends only the headers, whose Content-Length still gives the full body size.
    if (request.method != "HEAD") SendInPieces(channel, body, settings.Buffer);
    // True when the caller must close the connection.
    return close;
}

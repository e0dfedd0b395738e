/*
 * Exercises FCGI_RecordReader, which reads a FastCGI stream for one request id and stores STDOUT
 * content into an FCGI_Reply. It ends in a state that tells whether the end record arrived or a
 * record broke the protocol. Each case is fed whole and in pieces of 1, 3 and 8 bytes, so no
 * result may depend on where reads split a record.
 */
#include "fcgi_record_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const uint16_t kId = 0x1234;

std::string Out(const std::string& content, uint16_t id = kId) {
    return EncodeRecord(FCGI_STDOUT, id, content.data(), content.size());
}

std::string End(uint16_t id = kId) {
    // The end record carries eight zero content bytes.
    return EncodeRecord(FCGI_END_REQUEST, id, std::string(8, '\0').data(), 8);
}

// The first header byte is the version, so overwriting it makes the record fail the version check.
std::string WithVersion(std::string record, char version) {
    record[0] = version;
    return record;
}

struct Outcome {
    RecordStreamState state;
    bool inEndRecord;
    size_t used;
    std::string output;  // header block, a bar, body
};

// Feeds the stream in pieces of the given size.
Outcome Read(const std::string& stream, size_t piece) {
    FCGI_Reply reply;
    FCGI_RecordReader reader(reply, kId);
    // Feeding stops as soon as the reader leaves Reading; used adds up the bytes Take reports as
    // consumed.
    size_t used = 0;
    for (size_t at = 0; at < stream.size() && reader.State() == RecordStreamState::Reading; at += piece)
        used += reader.Take(stream.data() + at, std::min(piece, stream.size() - at));
    std::string body;
    // Reads the body back through Replay in pieces of 100.
    reply.body.Replay(100, [&](const char* bytes, size_t n) { body.append(bytes, n); });
    // The bar separates header and body, so an empty header shows as a leading bar.
    return {reader.State(), reader.InEndRecord(), used, reply.header.Bytes() + "|" + body};
}

}  // namespace

TEST(FcgiRecordReader, EndsWithTheEndRecordOrTheFirstRecordThatBreaksTheProtocol) {
    // The empty middle record adds no bytes and reading goes on past it; the header block does not
    // include its ending blank line.
    const std::string reply = Out("Content-Type: text/plain\r\n\r\nHel") + Out("") + Out("lo");
    // A cut record leaves the state Reading, and "wor" shows partial content is stored as it
    // arrives; a cut end record sets InEndRecord. A wrong version or request id stops reading and
    // keeps what came before. The management record with id 0 counts as the wrong request, so
    // nothing is stored.
    const struct {
        const char* what;
        std::string stream;
        RecordStreamState state;
        bool inEndRecord;
        std::string output;
    } cases[] = {
        {"a whole reply", reply + End(), RecordStreamState::Ended, false, "Content-Type: text/plain|Hello"},
        {"bytes after the end record are not taken", reply + End() + Out("more"), RecordStreamState::Ended, false,
         "Content-Type: text/plain|Hello"},
        {"closed before the end record", reply, RecordStreamState::Reading, false, "Content-Type: text/plain|Hello"},
        {"cut inside a record", reply + Out("world").substr(0, 11), RecordStreamState::Reading, false,
         "Content-Type: text/plain|Hellowor"},
        {"cut inside the end record", reply + End().substr(0, 12), RecordStreamState::Reading, true,
         "Content-Type: text/plain|Hello"},
        {"other record types skipped", Out("X: 1\r\n\r\n") + EncodeRecord(9, kId, "abc", 3) + Out("b") + End(),
         RecordStreamState::Ended, false, "X: 1|b"},
        {"version 9", reply + WithVersion(Out("x"), 9) + End(), RecordStreamState::WrongVersion, false,
         "Content-Type: text/plain|Hello"},
        {"version 0 of an end record", reply + WithVersion(End(), 0), RecordStreamState::WrongVersion, false,
         "Content-Type: text/plain|Hello"},
        {"output of another request", reply + Out("x", kId + 1) + End(), RecordStreamState::WrongRequest, false,
         "Content-Type: text/plain|Hello"},
        {"an end record of another request", reply + End(kId + 1), RecordStreamState::WrongRequest, false,
         "Content-Type: text/plain|Hello"},
        {"a management record", EncodeRecord(11, 0, std::string(8, '\0').data(), 8) + reply + End(),
         RecordStreamState::WrongRequest, false, "|"},
    };
    for (const auto& c : cases) {
        // The last piece size feeds the whole stream at once.
        for (size_t piece : {size_t(1), size_t(3), size_t(8), c.stream.size()}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            Outcome outcome = Read(c.stream, piece);
            EXPECT_EQ(outcome.state, c.state);
            EXPECT_EQ(outcome.inEndRecord, c.inEndRecord);
            EXPECT_EQ(outcome.output, c.output);
        }
    }
}

TEST(FcgiRecordReader, TakesNothingPastTheEndRecord) {
    const std::string stream = Out("X: 1\r\n\r\nb") + End();
    FCGI_Reply reply;
    FCGI_RecordReader reader(reply, kId);
    const std::string more = stream + "trailing bytes";
    // Take counts only the bytes up to and including the end record, not the trailing ones.
    EXPECT_EQ(reader.Take(more.data(), more.size()), stream.size());
    EXPECT_EQ(reader.State(), RecordStreamState::Ended);
}

/*
 * Parses each program header line into a lower-case name and a trimmed value, remembers the Status
 * value and every Content-Length, then weighs the declared length against the body bytes that
 * arrived.
 */
#include "common/program_reply.h"

namespace {

struct ProgramHeaderField {
    Text name;  // lower case
    Text value;
};

ProgramHeaderField FieldOf(const Text& line) {
    size_t colon = line.find(':');
    // A line without a colon gives an empty name, so it matches neither status nor content-length.
    if (colon == Text::npos) return {};
    return {ToLowerText(TrimBlanks(line.substr(0, colon))), TrimBlanks(line.substr(colon + 1))};
}

bool CarriesNoBody(const Text& status, bool headRequest) {
    return headRequest || status.compare(0, 3, "204") == 0 || status.compare(0, 3, "304") == 0;
}

}  // namespace

ProgramBodyLength JudgeProgramBodyLength(const std::vector<Text>& headerLines, uint64_t arrived, bool headRequest) {
    ProgramBodyLength judged;
    Text status;
    int64_t declared = -1;
    for (const Text& line : headerLines) {
        ProgramHeaderField field = FieldOf(line);
        if (field.name == "status") status = field.value;
        if (field.name != "content-length") continue;
        int64_t value = DecimalValue(field.value);
        // The first bad or disagreeing Content-Length marks the reply unsound; the loop still runs
        // to the end.
        if (value < 0 || (declared >= 0 && value != declared)) judged.sound = false;
        declared = value;
    }
    if (!judged.sound) return judged;
    if (declared < 0) {
        judged.length = arrived;
    } else {
        judged.length = static_cast<uint64_t>(declared);
        // Content-Length 10 with 6 bytes arrived is unsound unless the reply is to HEAD or its
        // Status starts with 204 or 304.
        judged.sound = judged.length <= arrived || CarriesNoBody(status, headRequest);
    }
    return judged;
}

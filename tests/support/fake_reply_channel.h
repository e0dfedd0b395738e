// A reply channel that records what a reply sends, with a scriptable
// engine: when it has room, and which sends it refuses.
#pragma once
#include <cstring>
#include <functional>
#include <vector>

#include "connection/reply_channel.h"

class FakeReplyChannel : public ReplyChannel {
public:
    static constexpr const char* kHeaderBlock = "HEADERS\r\n\r\n";

    std::vector<HeaderSet> headerSets;  // the response as each header block was built from it
    std::vector<size_t> sendSizes;      // every accepted send, header blocks included
    Bytes wire;                         // every accepted byte
    std::vector<Text> errorPages;       // details of 500 pages
    int64_t startedSize = -1;
    std::vector<int64_t> progress;

    // Number of the room query (from 0) -> whether there is room.
    std::function<bool(int queryNumber)> room = [](int) { return true; };
    // Number of the send (from 0) -> false when the engine refuses it.
    std::function<bool(int sendNumber)> acceptSend = [](int) { return true; };

    Bytes BuildHeaders(HeaderSet& response) override {
        headerSets.push_back(response);
        return kHeaderBlock;
    }
    bool Send(const char* data, size_t length) override {
        if (!acceptSend(sends_++)) return false;
        sendSizes.push_back(length);
        wire.append(data, length);
        return true;
    }
    bool HasRoom() override { return room(queries_++); }
    void SendErrorPage500(const Text& detail) override { errorPages.push_back(detail); }
    void BodyStarted(int64_t size) override { startedSize = size; }
    void BodyProgress(int64_t sent) override { progress.push_back(sent); }

    // What followed the first header block.
    Bytes Body() const {
        size_t header = std::strlen(kHeaderBlock);
        return wire.size() > header ? wire.substr(header) : Bytes();
    }
    // Sizes of the sends after the first header block.
    std::vector<size_t> BodySends() const {
        return sendSizes.empty() ? sendSizes : std::vector<size_t>(sendSizes.begin() + 1, sendSizes.end());
    }

private:
    int sends_ = 0;
    int queries_ = 0;
};

#include "connection/frame_segment.h"

namespace {

// Takes the next step and records in the context what it tells.
FrameStep TakeStep(ConnectionContext& context, bool* spooled) {
    RecordLock hold(context);
    FrameStep step = NextFrameStep(context.framer);
    switch (step.kind) {
        case kFrameHeader: StoreRequestHeader(context, step); break;
        case kFrameBody: StoreMemoryBody(context, step.bytes); break;
        case kFrameComplete: context.requestComplete = 1; break;
        default: break;
    }
    *spooled = context.bodyKind == BodyInFile;
    return step;
}

// A request whose answer needs no plug-in is answered before the rest of its
// body arrives: nobody would read the body, and its reply ends the
// connection.
bool AnsweredWithoutBody(ConnectionContext& context, const FrameStep& header, const FramingActions& actions) {
    if (header.bodyInHand || actions.bodyIsWanted()) return false;
    {
        RecordLock hold(context);
        CloseFramer(context.framer);
        context.bodyKind = BodyInMemory;
        context.bodyUnread = true;
        context.requestComplete = 1;
    }
    actions.handleRequest(header.isPost);
    return true;
}

}  // namespace

void FrameSegment(ConnectionContext& context, const char* data, size_t length, const FramingActions& actions) {
    {
        RecordLock hold(context);
        AppendReceived(context.framer, data, length);
    }
    for (;;) {
        bool spooled = false;
        FrameStep step = TakeStep(context, &spooled);
        switch (step.kind) {
            case kFrameNeedMore: return;
            case kFrameSendContinue: actions.sendContinue(); break;
            case kFrameHeader:
                if (AnsweredWithoutBody(context, step, actions)) return;
                if (spooled) actions.spoolBody(0, Bytes());
                break;
            case kFrameBody:
                if (spooled) actions.spoolBody(1, step.bytes);
                break;
            case kFrameComplete:
                if (spooled) actions.spoolBody(2, Bytes());
                if (!actions.handleRequest(step.isPost)) return;
                break;
            case kFrameError: actions.sendBadRequest(step.isHead); return;
            case kFrameDisconnect: actions.disconnect(); return;
        }
    }
}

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

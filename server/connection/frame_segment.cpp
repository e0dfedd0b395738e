#include "connection/frame_segment.h"

namespace {

// Takes the next step and records in the context what it tells. Nothing is
// framed while a reply waits or once the connection is over.
FrameStep TakeStep(ConnectionContext& context, bool* spooled) {
    RecordLock hold(context);
    context.segmentsFramed = context.segmentsReceived;
    FrameStep step;
    if (!context.waitingReply && !IsOverLocked(context)) step = NextFrameStep(context.framer);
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
    if (header.bodyInHand || actions.bodyIsWanted(header.isPost)) return false;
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

// Frames the kept bytes and carries out each step, answering the requests
// that they complete, until framing needs more bytes or stops.
void FrameAndAnswer(ConnectionContext& context, const FramingActions& actions) {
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

// Ends a turn on the road: true (the road kept) when there is more to do:
// the waiting reply may go on again (it is then handed over in reply), or
// segments arrived that framing has not seen. Otherwise the road is given up.
bool TakeNextTurn(ConnectionContext& context, std::unique_ptr<WaitingReply>& reply) {
    RecordLock hold(context);
    if (!IsOverLocked(context)) {
        if (context.waitingReply && HasRoomToResume(context)) {
            reply = TakeReplyLocked(context);
            return true;
        }
        if (!context.waitingReply && context.segmentsFramed != context.segmentsReceived) return true;
    }
    context.roadBusy = false;
    return false;
}

}  // namespace

bool ReceiveSegment(ConnectionContext& context, const char* data, size_t length, const FramingActions& actions) {
    bool overflow = false;
    {
        RecordLock hold(context);
        AppendReceived(context.framer, data, length);
        ++context.segmentsReceived;
        if (!context.roadBusy && !context.waitingReply) {
            context.roadBusy = true;
            return true;
        }
        // While its request is answered, a connection may send only so much ahead.
        overflow = context.framer.phase == kFramerAnswering &&
                   NextFrameStep(context.framer).kind == kFrameDisconnect;
    }
    if (overflow) actions.disconnect();
    return false;
}

void DriveRoad(ConnectionContext& context, const FramingActions& actions, std::unique_ptr<WaitingReply> reply) {
    for (;;) {
        if (reply && reply->Continue()) {
            RecordLock hold(context);
            LeaveReplyLocked(context, std::move(reply));
        }
        reply.reset();
        FrameAndAnswer(context, actions);
        if (!TakeNextTurn(context, reply)) return;
    }
}

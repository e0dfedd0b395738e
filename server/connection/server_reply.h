// A reply that the server built itself, ready for the caller to send.
#pragma once
#include "common/text.h"

struct ServerReply {
    Bytes bytes;                   // the header block, then the body unless the request was HEAD
    bool closeConnection = false;  // close the connection once the bytes are sent
    bool writeLogLine = false;     // WriteAccessLog was on: hand accessLogText to AppendAccessLog
    Text accessLogText;            // the access-log line after its time stamp
};

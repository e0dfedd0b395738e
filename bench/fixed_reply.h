// The fixed HTTP reply of both benchmark responders (or one with a body of
// a given size), and the count of requests that a received piece completes.
#pragma once
#include <cstring>
#include <string>

inline const std::string& FixedReply() {
  static const std::string reply =
      "HTTP/1.1 200 OK\r\nServer: bench\r\nContent-Type: text/plain\r\nContent-Length: 13\r\n"
      "Connection: keep-alive\r\n\r\nHello, world!";
  return reply;
}

inline std::string FixedReplyWithBody(size_t bodyBytes) {
  return "HTTP/1.1 200 OK\r\nServer: bench\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(bodyBytes) + "\r\nConnection: keep-alive\r\n\r\n" + std::string(bodyBytes, 'x');
}

// Counts the header ends in the bytes; tail keeps the last three bytes of
// the previous piece so that an end split across pieces is still found.
inline int CountRequestEnds(std::string& tail, const char* data, int length) {
  std::string bytes = tail + std::string(data, length);
  int count = 0;
  for (size_t at = bytes.find("\r\n\r\n"); at != std::string::npos; at = bytes.find("\r\n\r\n", at + 4)) ++count;
  tail = bytes.size() > 3 ? bytes.substr(bytes.size() - 3) : bytes;
  if (count > 0 && bytes.size() >= 4 && bytes.compare(bytes.size() - 4, 4, "\r\n\r\n") == 0) tail.clear();
  return count;
}

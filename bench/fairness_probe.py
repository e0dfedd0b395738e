#!/usr/bin/env python3
"""Probe connections for the fairness benchmark.

Opens COUNT keep-alive connections to URL; each asks for the page again as
soon as its reply is complete, for SECONDS. Prints one line: the replies per
connection (min, median, max) and the worst wait of any connection (from
sending a request, or from opening the connection for the first one, to the
end of its reply; a request still unanswered at the end counts with its wait
so far).
    fairness_probe.py URL COUNT SECONDS
"""
import asyncio
import statistics
import sys
import time
from urllib.parse import urlsplit


async def read_reply(reader):
    head = await reader.readuntil(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    if length:
        await reader.readexactly(length)


async def probe(host, port, path, deadline, result):
    started = time.monotonic()
    request = f"GET {path} HTTP/1.1\r\nHost: {host}\r\n\r\n".encode()
    try:
        reader, writer = await asyncio.wait_for(asyncio.open_connection(host, port), deadline - started)
        while True:
            writer.write(request)
            await asyncio.wait_for(read_reply(reader), deadline - time.monotonic())
            now = time.monotonic()
            result["worst"] = max(result["worst"], now - started)
            result["replies"] += 1
            started = now
    except (asyncio.TimeoutError, OSError, asyncio.IncompleteReadError, ValueError):
        result["worst"] = max(result["worst"], min(time.monotonic(), deadline) - started)


async def main(url, count, seconds):
    parts = urlsplit(url)
    deadline = time.monotonic() + seconds
    results = [{"replies": 0, "worst": 0.0} for _ in range(count)]
    await asyncio.gather(*(probe(parts.hostname, parts.port or 80, parts.path or "/", deadline, r) for r in results))
    replies = sorted(r["replies"] for r in results)
    worst = max(r["worst"] for r in results)
    print(f"replies per probe connection: min {replies[0]}, median {statistics.median(replies):g}, "
          f"max {replies[-1]}; worst wait {worst:.2f} s")


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1], int(sys.argv[2]), float(sys.argv[3])))

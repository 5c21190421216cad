#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A TCP relay on 127.0.0.1 that delays every byte by a fixed time in each direction,
so a loopback server looks like one across a network with that round trip.

    delay-proxy.py TARGET_PORT ONE_WAY_MS PORT_FILE

Listens on a free loopback port, writes it to PORT_FILE and relays every connection to
127.0.0.1:TARGET_PORT until killed. Bytes keep their order; only their time changes.
"""
import asyncio
import sys
import time


async def pump(reader, writer, delay):
    # Chunks wait in a queue with their due time, so reading goes on at full speed
    # while earlier chunks are still held back.
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        try:
            writer.write_eof()
        except OSError:
            pass

    task = asyncio.ensure_future(deliver())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            queue.put_nowait((time.monotonic() + delay, data))
    except OSError:
        pass
    queue.put_nowait((time.monotonic() + delay, None))
    try:
        await task
    except OSError:
        pass


async def main():
    target, one_way_ms, port_file = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
    delay = one_way_ms / 1000.0

    async def handle(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, server_writer, delay),
                             pump(server_reader, client_writer, delay))
        client_writer.close()
        server_writer.close()

    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    with open(port_file, "w") as f:
        f.write(str(server.sockets[0].getsockname()[1]))
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())

#!/usr/bin/env python3
"""A TCP proxy on loopback that holds every chunk of bytes for a fixed delay in each direction,
so that a client on this machine sees a distant server: a round trip costs twice the delay.
(No tc/netem is needed.)

    usage: delay_proxy.py LISTEN_PORT TARGET_HOST TARGET_PORT ONE_WAY_DELAY_MS
"""
import asyncio
import sys
import time


async def pump(reader, writer, delay):
    # Chunks keep their order and each leaves `delay` seconds after it arrived.
    queue = asyncio.Queue()

    async def send():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        writer.close()

    sender = asyncio.create_task(send())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            queue.put_nowait((time.monotonic() + delay, data))
    finally:
        queue.put_nowait((0, None))
        try:
            await sender
        except (ConnectionError, OSError):
            pass


async def main():
    listen_port, host, port, delay_ms = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    delay = float(delay_ms) / 1000.0

    async def handle(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection(host, port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, server_writer, delay),
                             pump(server_reader, client_writer, delay),
                             return_exceptions=True)

    server = await asyncio.start_server(handle, "127.0.0.1", int(listen_port))
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())

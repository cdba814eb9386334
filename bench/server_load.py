#!/usr/bin/python3
"""Load on the job server: N clients each add a small job and wait for its results,
while one more client connects, completes its handshake and never reads again.

Prints the jobs per second, the slowest client's wait from its cmdAddJob to its
JobResults, the server's peak memory, and what became of the stalled client.

    python3 bench/server_load.py [--clients 200] [--idle 1000] [--timeout 600] [--server CMD ...]

--idle N first opens N idle connections that complete their handshake and then stay
silent, from the loopback addresses 127.0.0.2, 127.0.0.3 ... (at most --idle-per-address
each, 250 by default, below the server's limit per address), and reports how many the
server refused. A client that has not got its results within --timeout seconds ends
the run with what it waited for.

Without --server it starts build/bench/server_load_host (the job server with a
stand-in job runner). With --server the command must start a job server that
prints "port N" on its standard output; a command containing {port} is given a
free port instead and waited for. Needs the Debian package python3-websockets.
"""
import argparse
import asyncio
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

import websockets

HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def peak_memory_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def start_server(command, env):
    if any("{port}" in part for part in command):
        port = free_port()
        command = [part.replace("{port}", str(port)) for part in command]
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL)
        deadline = time.time() + 30
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return process, port
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("the server did not start listening")
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline().split()
    if len(line) != 2 or line[0] != "port":
        raise RuntimeError("the server did not report its port")
    return process, int(line[1])


def idle_connections(port, count, per_address):
    """Connections that complete the handshake and then say nothing; the refused ones
    (answered 503 or closed) are counted."""
    sockets, refused = [], 0
    request = (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
    for i in range(count):
        s = socket.socket()
        s.settimeout(30)
        s.bind((f"127.0.0.{2 + i // per_address}", 0))
        s.connect(("127.0.0.1", port))
        s.sendall(request)
        answer = b""
        try:
            while b"\r\n\r\n" not in answer:
                chunk = s.recv(4096)
                if not chunk:
                    break
                answer += chunk
        except OSError:
            pass
        if answer.startswith(b"HTTP/1.1 101 "):
            sockets.append(s)
        else:
            refused += 1
            s.close()
    return sockets, refused


def stalled_client(port):
    """Connects, sends the handshake, and from then on reads nothing."""
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", port))
    s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
    return s


async def one_client(port, index, job_input, ready, go, timeout):
    async with websockets.connect(f"ws://127.0.0.1:{port}", max_size=None, open_timeout=60,
                                  ping_interval=None, close_timeout=10, max_queue=None) as ws:
        ready.append(index)
        await go.wait()
        started = time.monotonic()
        await ws.send(json.dumps({"id": index, "cmd": "cmdAddJob", "input": job_input}))
        job_id = None
        early = set()  # results that came before the reply named our job
        reply = '{"id":%d,' % index
        results = '{"event":"JobResults","jobId":'
        # Every client sees every client's events: only the two messages that
        # matter here are decoded, so that the clients keep up with the server.
        waited_for = "the reply to its cmdAddJob"
        while True:
            try:
                text = await asyncio.wait_for(ws.recv(), max(0.0, started + timeout - time.monotonic()))
            except asyncio.TimeoutError:
                raise RuntimeError(f"client {index}: no {waited_for} within {timeout} s") from None
            if text.startswith(reply):
                message = json.loads(text)
                if not message.get("success"):
                    raise RuntimeError(f"client {index}: job refused: {text}")
                job_id = message["jobId"]
                waited_for = f"JobResults of job {job_id}"
                if job_id in early:
                    break
            elif text.startswith(results):
                done = int(text[len(results):text.index(",", len(results))])
                if job_id is None:
                    early.add(done)
                elif done == job_id:
                    break
            elif job_id is not None and text.startswith('{"event":"JobState","jobId":%d,"state":"sError"' % job_id):
                raise RuntimeError(f"client {index}: job {job_id} failed: {text}")
        return time.monotonic() - started


# A small job the engine can cut: twelve pieces of 500 x 500 on boards of 1000 x 1000.
BUILT_IN_JOB = {
    "defaultUnits": {"length": "mm"},
    "devices": [{"id": 1, "title": "Panel saw", "materialKind": "2d"}],
    "materials": [{"id": 1, "title": "Board", "kind": "2d", "thickness": 18, "kerf": 0, "deviceId": 1}],
    "stock": [{"id": 10, "materialId": 1, "length": 1000, "width": 1000, "quantity": 5}],
    "pieces": [{"id": 100, "materialId": 1, "length": 500, "width": 500, "quantity": 12}],
}


async def run(port, clients, job_input, timeout):
    ready, go = [], asyncio.Event()
    tasks = [asyncio.create_task(one_client(port, i + 1, job_input, ready, go, timeout)) for i in range(clients)]
    while len(ready) < clients:
        await asyncio.sleep(0.05)
        for t in tasks:
            if t.done() and t.exception():
                raise t.exception()
    started = time.monotonic()
    go.set()
    waits = await asyncio.gather(*tasks)
    return time.monotonic() - started, waits


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--clients", type=int, default=200)
    parser.add_argument("--idle", type=int, default=0, help="idle connections opened first")
    parser.add_argument("--idle-per-address", type=int, default=250)
    parser.add_argument("--timeout", type=float, default=600, help="seconds a client waits for its results")
    parser.add_argument("--input", help="a job input file every client sends (default: a small built-in job)")
    parser.add_argument("--server", nargs=argparse.REMAINDER,
                        help="command that starts the server (default: build/bench/server_load_host)")
    args = parser.parse_args()

    runtime = tempfile.mkdtemp(prefix="server-load-")
    env = dict(os.environ, VM_RUNTIME_DIR=runtime, VM_RUN_NAME_SUFFIX=f"-load{os.getpid()}")
    command = args.server or [os.path.join(HERE, "..", "build", "bench", "server_load_host")]
    process, port = start_server(command, env)
    idle = []
    try:
        idle, refused = idle_connections(port, args.idle, args.idle_per_address)
        stalled = stalled_client(port)
        job_input = BUILT_IN_JOB
        if args.input:
            with open(args.input) as f:
                job_input = json.load(f)
        elapsed, waits = asyncio.run(run(port, args.clients, job_input, args.timeout))
        peak = peak_memory_kib(process.pid)
        stalled.setblocking(False)
        try:
            still_open = stalled.recv(1, socket.MSG_PEEK) != b""
        except BlockingIOError:
            still_open = True
        except OSError:
            still_open = False
        print(f"clients            : {args.clients} (+1 that never reads)")
        if args.idle:
            print(f"idle connections   : {len(idle)} held, {refused} refused")
        print(f"jobs per second    : {args.clients / elapsed:.1f} ({args.clients} jobs in {elapsed:.2f} s)")
        print(f"slowest client wait: {max(waits):.2f} s (median {sorted(waits)[len(waits) // 2]:.2f} s)")
        print(f"server peak memory : {peak / 1024:.1f} MiB" if peak else "server peak memory : unknown")
        print(f"stalled client     : {'still connected, its events waiting' if still_open else 'disconnected'}")
        stalled.close()
    finally:
        for s in idle:
            s.close()
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
        shutil.rmtree(runtime, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

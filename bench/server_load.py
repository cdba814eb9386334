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

--soak S runs the mixed soak instead, for S seconds: --good clients (20) that each add
the small job, wait for its end and add the next; --bad clients (20) that flood jobs
(many at once, 10 MB ones with pieces of a material that is not loaded, ones whose
"input" is no object), send requests that fail, break the protocol, read no events
and open handshake storms; and --idle-clients (5) that complete their handshake and
stay silent; each kind from loopback addresses of its own (127.0.1.x, 127.0.2.x,
127.0.3.x). Every --sample seconds (15) it takes the server's resident memory, the size
of its Log.txt files (below VM_APPDATA, a folder of the run's own) and of its job
store (the folder given with --store, which the server command names as {store}), and
prints them with the jobs done and refused at the end.

--stop-read MB instead adds one job of about MB megabytes (pieces of a material it does
not load), sends SIGTERM 0.3 s after the job started, while its input is read, and prints
when its client heard how the job ended, when the close frame came and when the server
process ended.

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
import signal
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


def start_server(command, env, store=None, quiet=False):
    """quiet: the server's standard error (its console's lines of the jobs) is not shown."""
    stderr = subprocess.DEVNULL if quiet else None
    if store:
        command = [part.replace("{store}", store) for part in command]
    if any("{port}" in part for part in command):
        port = free_port()
        command = [part.replace("{port}", str(port)) for part in command]
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=stderr)
        deadline = time.time() + 30
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return process, port
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("the server did not start listening")
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=stderr, text=True)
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


# --- The mixed soak ---------------------------------------------------------------

def resident_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def folder_bytes(folder, name=None):
    total = 0
    for root, _, files in os.walk(folder):
        for f in files:
            if name is None or f.startswith(name):
                try:
                    total += os.path.getsize(os.path.join(root, f))
                except OSError:
                    pass
    return total


def handshake_request():
    return (b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")


def big_job(megabytes):
    """About this many MB of pieces of a material the job does not load: read, passed over."""
    piece = {"id": 1, "materialId": 99, "description": "Side panel 100001", "length": 201, "width": 101,
             "quantity": 1}
    count = megabytes * 1024 * 1024 // len(json.dumps(piece))
    pieces = [dict(piece, id=i + 1) for i in range(count)]
    job = dict(BUILT_IN_JOB, pieces=BUILT_IN_JOB["pieces"] + pieces)
    return json.dumps({"id": 1, "cmd": "cmdAddJob", "input": job})


class Tally:
    def __init__(self):
        self.done = self.failed = self.refused = self.bad_sent = self.storms = 0


async def good_client(port, address, job_input, tally, deadline):
    request_id = 0
    while time.monotonic() < deadline:
        try:
            async with websockets.connect(f"ws://127.0.0.1:{port}", max_size=None, open_timeout=60,
                                          ping_interval=None, close_timeout=5, max_queue=None,
                                          sock=connected_socket(port, address)) as ws:
                while time.monotonic() < deadline:
                    request_id += 1
                    await ws.send(json.dumps({"id": request_id, "cmd": "cmdAddJob", "input": job_input}))
                    reply, job_id = '{"id":%d,' % request_id, None
                    while True:
                        text = await asyncio.wait_for(ws.recv(), 600)
                        if job_id is None and text.startswith(reply):
                            message = json.loads(text)
                            if not message.get("success"):
                                tally.refused += 1
                                await asyncio.sleep(1)
                                break
                            job_id = message["jobId"]
                            ended = ('{"event":"JobState","jobId":%d,"state":"sDone"' % job_id,
                                     '{"event":"JobState","jobId":%d,"state":"sError"' % job_id)
                        elif job_id is not None and text.startswith(ended):
                            if text.startswith(ended[0]):
                                tally.done += 1
                            else:
                                tally.failed += 1
                            break
        except (OSError, asyncio.TimeoutError, websockets.exceptions.WebSocketException):
            await asyncio.sleep(1)


def connected_socket(port, address):
    s = socket.socket()
    s.bind((address, 0))
    s.settimeout(30)
    s.connect(("127.0.0.1", port))
    s.setblocking(False)
    return s


async def bad_client(port, address, big, tally, deadline, index):
    """Each round one kind of abuse; none of them waits for what it caused."""
    kinds = ["flood", "big", "no-object", "failing", "protocol", "storm", "deaf"]
    round_ = index
    while time.monotonic() < deadline:
        kind = kinds[round_ % len(kinds)]
        round_ += 1
        try:
            if kind == "storm":
                for _ in range(50):  # handshakes, half of them never finished
                    s = socket.socket()
                    s.bind((address, 0))
                    s.settimeout(5)
                    try:
                        s.connect(("127.0.0.1", port))
                        s.sendall(handshake_request()[: 40 if tally.storms % 2 else None])
                    except OSError:
                        pass
                    s.close()
                    tally.storms += 1
                await asyncio.sleep(0.5)
                continue
            async with websockets.connect(f"ws://127.0.0.1:{port}", max_size=None, open_timeout=60,
                                          ping_interval=None, close_timeout=2, max_queue=4,
                                          sock=connected_socket(port, address)) as ws:
                if kind == "flood":
                    for i in range(200):
                        await ws.send(json.dumps({"id": i, "cmd": "cmdAddJob", "input": {"pieces": "none"}}))
                        tally.bad_sent += 1
                elif kind == "big":
                    await ws.send(big)
                    tally.bad_sent += 1
                elif kind == "no-object":
                    for i in range(20):
                        await ws.send(json.dumps({"id": i, "cmd": "cmdAddJob", "input": "x" * 100000}))
                        tally.bad_sent += 1
                elif kind == "failing":
                    for i in range(150):  # closed with 1008 after 100
                        await ws.send(json.dumps({"id": i, "cmd": "cmdNoSuchCommand"}))
                        tally.bad_sent += 1
                elif kind == "protocol":
                    await ws.send("{not json")
                    tally.bad_sent += 1
                elif kind == "deaf":
                    await ws.send(json.dumps({"id": 1, "cmd": "cmdListJobs"}))
                    tally.bad_sent += 1
                    await asyncio.sleep(20)  # reads nothing meanwhile: its events pile up
                await asyncio.sleep(1)
        except (OSError, asyncio.TimeoutError, websockets.exceptions.WebSocketException):
            await asyncio.sleep(0.5)


async def sampler(pid, appdata, store, samples, every, deadline, tally):
    started = time.monotonic()
    while True:
        samples.append((time.monotonic() - started, resident_kib(pid), folder_bytes(appdata, "Log"),
                        folder_bytes(store) if store else 0, tally.done))
        if time.monotonic() >= deadline:
            return
        await asyncio.sleep(min(every, max(0.0, deadline - time.monotonic())))


async def soak(args, pid, port, appdata, store):
    deadline = time.monotonic() + args.soak
    tally, samples = Tally(), []
    big = big_job(args.big_mb)
    idle = []
    for i in range(args.idle_clients):
        s = socket.socket()
        s.bind((f"127.0.3.{1 + i}", 0))
        s.connect(("127.0.0.1", port))
        s.sendall(handshake_request())
        idle.append(s)
    tasks = [asyncio.create_task(sampler(pid, appdata, store, samples, args.sample, deadline, tally))]
    tasks += [asyncio.create_task(good_client(port, f"127.0.1.{1 + i}", BUILT_IN_JOB, tally, deadline))
              for i in range(args.good)]
    tasks += [asyncio.create_task(bad_client(port, f"127.0.2.{1 + i}", big, tally, deadline, i))
              for i in range(args.bad)]
    await asyncio.wait(tasks, timeout=args.soak + 15)
    for t in tasks:
        t.cancel()
    for s in idle:
        s.close()
    return tally, samples


def print_soak(args, tally, samples):
    print(f"mixed soak         : {args.soak:.0f} s, {args.good} good, {args.bad} bad, {args.idle_clients} idle clients")
    print(f"good jobs          : {tally.done} done, {tally.failed} failed, {tally.refused} refused")
    print(f"bad messages sent  : {tally.bad_sent}, handshake storm connections {tally.storms}")
    print("  minute | resident MiB | Log.txt MiB | store MiB | good jobs done")
    last_minute = -1
    for at, rss, log, store, done in samples:
        minute = int(at // 60)
        if minute != last_minute or (at, rss) == samples[-1][:2]:
            last_minute = minute
            print(f"  {at / 60:6.1f} | {(rss or 0) / 1024:12.1f} | {log / 2**20:11.2f} | {store / 2**20:9.1f} | {done}")
    if len(samples) >= 2:
        first, last = samples[0], samples[-1]
        hours = (last[0] - first[0]) / 3600
        tail = [r for at, r, *_ in samples if at >= last[0] * 2 / 3 and r]
        print(f"resident memory    : peak {max(r for _, r, *_ in samples if r) / 1024:.0f} MiB, "
              f"last third {min(tail) / 1024:.0f} to {max(tail) / 1024:.0f} MiB")
        print(f"Log.txt growth     : {(last[2] - first[2]) / 2**20 / hours:.1f} MiB per hour")
        print(f"store              : {last[3] / 2**20:.0f} MiB at the end, peak {max(s[3] for s in samples) / 2**20:.0f} MiB")


async def stop_during_read(process, port, megabytes):
    job = big_job(megabytes)
    async with websockets.connect(f"ws://127.0.0.1:{port}/", max_size=None, ping_interval=None,
                                  open_timeout=60, close_timeout=60, max_queue=None) as ws:
        await ws.send(job)
        while '"state":"sPending"' not in await asyncio.wait_for(ws.recv(), 600):
            pass
        await asyncio.sleep(0.3)  # its input is being read
        sent = time.monotonic()
        process.send_signal(signal.SIGTERM)
        told = closed = None
        code = None
        try:
            while True:
                text = await asyncio.wait_for(ws.recv(), 600)
                if told is None and '"state":"sError"' in text:
                    told = time.monotonic() - sent
        except websockets.exceptions.ConnectionClosed as e:
            closed, code = time.monotonic() - sent, e.code
    process.wait(600)
    ended = time.monotonic() - sent
    print(f"job of {megabytes} MB: told after {told:.2f} s, close frame {code} after {closed:.2f} s, "
          f"server ended after {ended:.2f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--clients", type=int, default=200)
    parser.add_argument("--idle", type=int, default=0, help="idle connections opened first")
    parser.add_argument("--idle-per-address", type=int, default=250)
    parser.add_argument("--timeout", type=float, default=600, help="seconds a client waits for its results")
    parser.add_argument("--input", help="a job input file every client sends (default: a small built-in job)")
    parser.add_argument("--stop-read", type=int, default=0, metavar="MB",
                        help="SIGTERM while a job of MB megabytes is read (instead of the run)")
    parser.add_argument("--soak", type=float, default=0, help="seconds of the mixed soak (instead of the run)")
    parser.add_argument("--good", type=int, default=20)
    parser.add_argument("--bad", type=int, default=20)
    parser.add_argument("--idle-clients", type=int, default=5)
    parser.add_argument("--big-mb", type=int, default=10, help="MB of a bad client's large job")
    parser.add_argument("--sample", type=float, default=15, help="seconds between two samples of the soak")
    parser.add_argument("--store", help="the job store folder the server command names {store} (default: a new one)")
    parser.add_argument("--server", nargs=argparse.REMAINDER,
                        help="command that starts the server (default: build/bench/server_load_host)")
    args = parser.parse_args()

    runtime = tempfile.mkdtemp(prefix="server-load-")
    appdata = os.path.join(runtime, "appdata")
    os.makedirs(appdata)
    store = args.store or os.path.join(runtime, "store")
    env = dict(os.environ, VM_RUNTIME_DIR=runtime, VM_APPDATA=appdata, VM_RUN_NAME_SUFFIX=f"-load{os.getpid()}")
    command = args.server or [os.path.join(HERE, "..", "build", "bench", "server_load_host")]
    process, port = start_server(command, env, store, quiet=bool(args.soak or args.stop_read))
    idle = []
    try:
        if args.stop_read:
            asyncio.run(stop_during_read(process, port, args.stop_read))
            return 0
        if args.soak:
            tally, samples = asyncio.run(soak(args, process.pid, port, appdata, store))
            print_soak(args, tally, samples)
            return 0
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

#!/usr/bin/python3
"""A standard WebSocket client (the Debian python3-websockets package) against a
running engine server: handshake, ping, a job with results, a job's info, and a
clean close. With --ca it connects over TLS and checks the server certificate
against that file.

    real_client.py PORT JOB.json [--ca CERT.pem]

Exit status 0 when every check holds; the failures are printed otherwise.
"""
import argparse
import asyncio
import json
import ssl
import sys

import websockets


async def next_message(ws):
    """The next message other than a progress event (those depend on the run's pace)."""
    while True:
        text = await asyncio.wait_for(ws.recv(), 60)
        message = json.loads(text)
        if message.get("event") != "JobProgress":
            return text, message


async def main(args):
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    with open(args.job, encoding="utf-8") as f:
        job_input = json.load(f)
    if args.ca:
        context = ssl.create_default_context(cafile=args.ca)
        uri = f"wss://127.0.0.1:{args.port}/"
    else:
        context = None
        uri = f"ws://127.0.0.1:{args.port}/"
    # Generous limits, and no pings of the library's own (it ends a connection whose
    # pong is late): a loaded machine must not fail the run.
    async with websockets.connect(uri, ssl=context, max_size=None, open_timeout=60, close_timeout=60,
                                  ping_interval=None) as ws:
        pong = await ws.ping(b"are you there")
        await asyncio.wait_for(pong, 60)

        await ws.send(json.dumps({"id": 1, "cmd": "cmdGetStatus"}))
        text, status = await next_message(ws)
        check(status.get("id") == 1 and status.get("success") is True, f"status reply: {text}")

        await ws.send(json.dumps({"id": 2, "cmd": "cmdAddJob", "input": job_input}))
        text, reply = await next_message(ws)
        check(reply.get("id") == 2 and reply.get("success") is True and "jobId" in reply, f"add reply: {text}")
        job = reply.get("jobId")
        seen = []
        results = None
        while True:
            text, message = await next_message(ws)
            if message.get("jobId") not in (None, job):
                continue
            seen.append(message.get("event") + ":" + str(message.get("state", message.get("status", ""))))
            if message.get("event") == "JobResults":
                results = message["results"]
            if message.get("event") == "Status" and message.get("status") == "idle" and "JobState:sDone" in seen:
                break
            if message.get("event") == "JobState" and message.get("state") == "sError":
                failures.append(f"job failed: {text}")
                break
        check(seen == ["JobAdd:", "Status:idle", "JobState:sPending", "Status:working", "JobResults:",
                       "JobState:sDone", "Status:idle"], f"event order: {seen}")
        check(results is not None and len(results.get("cuttings", [])) >= 1, f"results: {results}")

        await ws.send(json.dumps({"id": 3, "cmd": "cmdGetJobInfo", "jobId": job}))
        text, info = await next_message(ws)
        check(info.get("state") == "sDone" and info.get("results") == results, f"job info: {text[:300]}")

        await ws.close()
        check(ws.close_code == 1000, f"close code {ws.close_code}")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("job")
    parser.add_argument("--ca")
    sys.exit(asyncio.run(main(parser.parse_args())))

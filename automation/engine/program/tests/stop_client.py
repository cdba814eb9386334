#!/usr/bin/python3
"""A standard WebSocket client (the Debian python3-websockets package) at the server's
stop: it adds a job that searches long and one that waits behind it, stops the server
with SIGTERM once the first one searches, and prints how each job ended and how the
connection ended, as the library reports them.

    stop_client.py PORT SERVER_PID JOB.json CONFIG.json

Prints "job N STATE ERRORCODE DESCRIPTION" for the last state of each job, then
"closed CODE REASON" (1006 is the library's word for a connection that ended without
a close frame).
"""
import asyncio
import json
import os
import signal
import sys

import websockets


async def main(port, pid, job_file, config_file):
    with open(job_file, encoding="utf-8") as f:
        job_input = json.load(f)
    with open(config_file, encoding="utf-8") as f:
        config = json.load(f)
    last = {}
    # Generous limits, and no pings of the library's own: a loaded machine must not
    # fail the run.
    async with websockets.connect(f"ws://127.0.0.1:{port}/", max_size=None, open_timeout=60, close_timeout=60,
                                  ping_interval=None) as ws:
        jobs = []
        for request in (1, 2):
            await ws.send(json.dumps({"id": request, "cmd": "cmdAddJob", "input": job_input, "config": config}))
            while True:
                message = json.loads(await asyncio.wait_for(ws.recv(), 60))
                if message.get("id") == request and "event" not in message:
                    jobs.append(message["jobId"])
                    break
        stopped = False
        try:
            while True:
                message = json.loads(await asyncio.wait_for(ws.recv(), 60))
                if message.get("event") == "JobProgress" and message.get("jobId") == jobs[0] and not stopped:
                    os.kill(pid, signal.SIGTERM)
                    stopped = True
                if message.get("event") == "JobState":
                    last[message["jobId"]] = message
        except websockets.ConnectionClosed as closed:
            code, reason = (closed.rcvd.code, closed.rcvd.reason) if closed.rcvd else (1006, "")
    for number, job in enumerate(jobs, 1):
        m = last.get(job, {})
        print(f"job {number} {m.get('state')} {m.get('errorCode')} {m.get('errorDescription')}")
    print(f"closed {code} {reason}")


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]))

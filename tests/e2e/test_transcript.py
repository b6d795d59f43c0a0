"""ftpserve --transcript: a real camera's conversation as "transcript" lines,
in order, the password never in them, and the refusals the camera is not told
as notes."""

import subprocess

from conftest import PASSWORD, PORT, SERVER_ADDRESS, USER, WAIT, Control, match

URL = f"ftp://{SERVER_ADDRESS}:{PORT}/"


def transcript(server, client):
    return [e for e in server.events if e.get("event") == "transcript" and e.get("client") == client]


def said(lines):
    return [f"note:{e['note']}" if "note" in e else f"{e['command']} -> {e['reply']}" for e in lines]


def test_curl_upload_reads_in_order_with_pass_masked(network, startServer, photos):
    server = startServer("--minimum-free-space", "0", "--transcript")
    subprocess.run(network.camera.command("curl", "-sS", "--max-time", "30", "--user", f"{USER}:{PASSWORD}",
                                          "-T", str(photos.get("upload")), URL + "IMG_0001.JPG"),
                   check=True, capture_output=True, timeout=60)
    server.waitForEvent(match("transcript", note="closed"))
    lines = said(transcript(server, "10.1.0.2"))
    wanted = [" -> 220 Ready.", f"USER {USER} -> 331 Password required.", "PASS *** -> 230 Logged in.",
              "EPSV -> 229 Entering Extended Passive Mode", "STOR IMG_0001.JPG -> 150 Ready to receive.",
              "STOR IMG_0001.JPG -> 226 Transfer complete.", "note:closed"]
    position = 0
    for text in wanted:
        found = next((i for i in range(position, len(lines)) if lines[i].startswith(text)), None)
        assert found is not None, f"{text!r} after line {position} in {lines}"
        position = found + 1
    assert all(PASSWORD not in line for line in server.lines)
    outcomes = {e["reply"][:3]: e["outcome"] for e in transcript(server, "10.1.0.2") if "reply" in e}
    assert outcomes["150"] == "info" and outcomes["226"] == "success", outcomes


def test_password_never_shown_however_it_is_sent(network, startServer):
    """A password after a tab, a bare CR or nothing at all is no PASS command, but still the password: neither
    the transcript nor the debug log shows it."""
    server = startServer("--minimum-free-space", "0", "--transcript")
    control = Control(network).greet()
    control.expect(f"USER {USER}", "331 Password required.\r\n")
    for line in [b"PASS\tsecret-tab\r\n", b"pass\rsecret-cr\r\n", b"PASSsecret-glued\r\n", b" Pass secret-space\r\n"]:
        control.send(line)
        control.reply()
    control.expect("QUIT", "221 Goodbye.\r\n")
    server.waitForEvent(match("transcript", note="closed"))
    commands = [e["command"] for e in transcript(server, "10.1.0.2") if "command" in e]
    assert commands[-5:] == ["PASS ***", "pass ***", "PASS ***", "Pass ***", "QUIT"], commands
    # The session upper-cases a verb before it logs it.
    shown = [line for line in server.lines + server.log if "secret-" in line.lower()]
    assert not shown, shown


def test_wrong_password_and_block_are_noted(network, startServer):
    server = startServer("--minimum-free-space", "0", "--transcript", "--max-failed-logins", "2")
    for _ in range(3):
        subprocess.run(network.camera.command("curl", "-sS", "--max-time", "20", "--user", f"{USER}:wrong", URL),
                       capture_output=True, timeout=60)
    blocked = server.waitForEvent(match("transcript", note="stillBlocked"), timeout=WAIT)
    assert 0 < blocked["value"] <= 60
    lines = said(transcript(server, "10.1.0.2"))
    assert lines[lines.index("PASS *** -> 530 Login incorrect.") + 1] == "note:wrongPassword", lines
    assert "note:blocked" in lines and " -> 421 Not available." in lines, lines


def test_without_the_option_no_transcript(network, server):
    subprocess.run(network.camera.command("curl", "-sS", "--max-time", "20", "--user", f"{USER}:wrong", URL),
                   capture_output=True, timeout=60)
    server.waitForEvent(match("refused", refusal="wrongPassword"))
    server.stop()
    assert not [e for e in server.events if e.get("event") == "transcript"]

"""ftpserve's command line: --help answers with the usage and success; a command
line it cannot use is an error that shows the usage. Nothing is started, so no
network namespace is needed."""

import os
import subprocess

import pytest


def ftpserve(*arguments):
    program = os.environ.get("FTPSERVE")
    if not program or not os.access(program, os.X_OK):
        pytest.fail("set FTPSERVE to the ftpserve program (build/<preset>/tools/ftpserve/ftpserve)")
    return subprocess.run([program, *arguments], capture_output=True, text=True, timeout=10, check=False)


@pytest.mark.parametrize("arguments", [["--help"], ["-h"], ["--port", "2121", "--help"]])
def test_help_prints_the_usage_and_succeeds(arguments):
    result = ftpserve(*arguments)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("usage: ftpserve --interface IF --port N"), result.stdout
    assert "--tls off|allowed|required" in result.stdout
    assert result.stderr == ""


@pytest.mark.parametrize(
    "arguments, problem",
    [
        (["--frobnicate"], "unexpected argument: --frobnicate"),
        (["--port", "2121"], "missing --interface"),
        # "--help" as an option's value is that value, not a request for help.
        (["--password", "--help"], "missing --interface"),
    ],
)
def test_a_wrong_command_line_is_an_error_with_the_usage(arguments, problem):
    result = ftpserve(*arguments)
    assert result.returncode == 64
    assert result.stderr.startswith(f"ftpserve: {problem}\nusage: ftpserve"), result.stderr
    assert result.stdout == ""

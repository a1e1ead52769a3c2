"""Fixtures of the module's tests: S-record text made by hand, patterned simulated radios and
radiosim on a pseudo-terminal. The build folder's module comes first on PYTHONPATH (ctest
sets it), and RADIOSIM and ZERVANE_SAMPLES say where radiosim and the samples are."""
import os
import subprocess

import pytest

import zervane

SAMPLES = os.environ.get("ZERVANE_SAMPLES", "tools/zervane")
RADIOSIM = os.environ.get("RADIOSIM", "radiosim")


def srecord(records):
    """S-record text of (address, data) records, S3 records when any address needs 32
    bits, else S2, with a terminator."""
    wide = any(address + len(data) > 0xFFFFFF for address, data in records)
    kind, width = ("S3", 4) if wide else ("S2", 3)
    lines = []
    for address, data in records:
        body = address.to_bytes(width, "big") + bytes(data)
        count = len(body) + 1
        checksum = ~(count + sum(body)) & 0xFF
        lines.append(f"{kind}{count:02X}{body.hex().upper()}{checksum:02X}")
    end = "S7" if wide else "S8"
    body = bytes(width)
    lines.append(f"{end}{width + 1:02X}{body.hex().upper()}{~(width + 1) & 0xFF:02X}")
    return ("\n".join(lines) + "\n").encode()


def pattern(size, seed=0):
    """Bytes that no write of the tests holds: each address tells its own."""
    return bytes((i * 7 + 3 + seed) & 0xFF for i in range(size))


PATTERN_SIZE = 0x3000


@pytest.fixture
def patterned():
    """A simulated radio whose first 12 KiB hold pattern(PATTERN_SIZE)."""
    return zervane.SimulatedRadio(memory=zervane.Image.from_bytes(pattern(PATTERN_SIZE)))


@pytest.fixture
def sample_rdk():
    return zervane.Image.load(os.path.join(SAMPLES, "sample-rdk.srec"))


@pytest.fixture
def radiosim_port():
    """radiosim on a pseudo-terminal: yields the slave side's path; stopped afterwards."""
    process = subprocess.Popen([RADIOSIM], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               text=True)
    try:
        yield process.stdout.readline().strip()
    finally:
        process.stdin.close()
        process.wait(timeout=10)


class RadiosimRadio:
    """radiosim on a pseudo-terminal with its memory loaded from an S-record file and its
    faults; stop() ends it and gives back the memory it saved."""

    def __init__(self, tmp_path, name, memory, faults=(), pace=False):
        self.load = tmp_path / f"{name}-load.srec"
        self.saved = tmp_path / f"{name}-saved.srec"
        zervane.Image.from_bytes(memory).save(self.load)
        args = [RADIOSIM, "--load", str(self.load), "--save", str(self.saved)]
        args += ["--pace"] if pace else []
        for fault in faults:
            args += ["--fault", fault]
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        self.port = self.process.stdout.readline().strip()

    def stop(self):
        """The radio's memory as it saved it: every page ever written."""
        self.process.stdin.close()
        self.process.wait(timeout=10)
        return zervane.Image.load(self.saved)

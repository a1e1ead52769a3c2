"""write_many against four radiosim radios on pseudo-terminals, each with memory of its own:
the template and each radio's values and kept bytes where they belong, a fault on one radio
failing it alone, refusals before anything is sent, and Ctrl-C during a paced fleet write."""
import json
import os
import signal
import subprocess
import sys

import pytest

import zervane
from conftest import RadiosimRadio, SAMPLES

UNIT_ID = "0x8000:0:1:0"    # a field of the sample RDK codeplug: each radio's unit number
IDENTITY = "0x8000:0:0:0"   # the field each radio keeps: its identity
KEEP = IDENTITY + ":2"
TRAILER = 0x71              # the sample's trailer byte, 0 once the radio is written


def sample_image():
    return zervane.Image.load(os.path.join(SAMPLES, "sample-rdk.srec"))


def with_trailer_cleared(image):
    """The image's bytes as a radio holds them once written."""
    memory = bytearray(image.bytes(0, image.size))
    memory[TRAILER] = 0
    return bytes(memory)


def identity(index):
    return bytes([0xC0 + index, 0x0D])


def radio_memory(index):
    """What each radio holds before the write: the template with its own identity, and bytes
    of its own after the trailer byte."""
    image = sample_image()
    image.rdk.write_field(0x8000, 0, 0, 0, identity(index))
    return image.bytes(0, image.size) + bytes((index * 37 + i) % 251 for i in range(65))


@pytest.fixture
def four(tmp_path):
    radios = []

    def start(faults_by_radio=None):
        for index in range(4):
            faults = (faults_by_radio or {}).get(index, ())
            radios.append(RadiosimRadio(tmp_path, f"r{index}", radio_memory(index), faults))
        return radios

    yield start
    for radio in radios:
        if radio.process.poll() is None:
            radio.stop()


def test_each_radio_gets_the_template_its_values_and_keeps_its_own_bytes(four):
    image = sample_image()
    radios = four()
    ports = [radio.port for radio in radios]
    values = {port: {UNIT_ID: bytes([0x10 + i, 0x20])} for i, port in enumerate(ports)}
    seen = {}
    results = zervane.write_many(image, ports, values=values, keep=[KEEP], verify=True,
                                 progress=lambda port, done, total: seen.update({port: (done, total)}))
    assert [r.port for r in results] == ports
    for index, (radio, result) in enumerate(zip(radios, results)):
        assert result.ok and result.error is None and result.verified, result
        assert result.kept == {KEEP: identity(index)}
        assert result.values == {UNIT_ID: bytes([0x10 + index, 0x20])}
        done, total = seen[radio.port]
        assert done == total == 2 * result.written - 1  # the trailer is read back once
        expected = sample_image()
        expected.rdk.write_field(0x8000, 0, 1, 0, bytes([0x10 + index, 0x20]))
        expected.rdk.write_field(0x8000, 0, 0, 0, identity(index))
        assert result.image.bytes(0, image.size) == expected.bytes(0, image.size)
        memory = radio.stop()
        assert memory.bytes(0, image.size) == with_trailer_cleared(expected)
        assert all(checksum.right for checksum in expected.rdk.checksums)
        # Nothing after the image changed.
        assert memory.bytes(image.size, 65) == radio_memory(index)[image.size:]


@pytest.mark.parametrize("fault, error, text", [
    ("silent@3+4", zervane.PortError, "error while programming codeplug"),
    ("store-wrong=3@op:0x17", zervane.VerifyError, "verify after writing"),
    (None, zervane.PortError, ""),
])
def test_a_fault_on_one_radio_fails_it_alone_and_its_finishing_write_finishes_it(
        four, fault, error, text):
    image = sample_image()
    radios = four({1: (fault,)} if fault else None)
    ports = [radio.port for radio in radios]
    if fault is None:
        ports[1] = "/dev/zervane-no-such-port"
    results = zervane.write_many(image, ports, verify=True)
    assert [r.ok for r in results] == [True, False, True, True]
    failed = results[1]
    assert isinstance(failed.error, error) and text in str(failed.error)
    if fault == "silent@3+4":
        # The write the remedy names finishes the job on that radio alone.
        assert failed.error.start == failed.confirmed == 0x40
        assert "write(result.image, start=0x000040, rdk=True, verify=True)" in failed.error.remedies[-1]
        with zervane.Radio(radios[1].port) as radio:
            radio.write(failed.image, start=failed.error.start, rdk=True, verify=True)
            assert radio.verify(failed.image, rdk=True) == []
    for index in (0, 2, 3):
        assert results[index].verified
        assert radios[index].stop().bytes(0, image.size) == with_trailer_cleared(image)


@pytest.mark.parametrize("values, keep, ports, text", [
    ({"/dev/a": {"0x10": "01"}}, (), ["/dev/a", "/dev/b"], "--port /dev/b has no row in values"),
    ({"/dev/c": {"0x10": "01"}}, (), ["/dev/a"], "port /dev/c is not one of the ports given"),
    ({"/dev/a": {"0x10": "0"}}, (), ["/dev/a"], "1 to 255 bytes"),
    ({"/dev/a": {"0x900000": b"\x01"}}, (), ["/dev/a"], "go outside"),
    (None, ("0x10",), ["/dev/a"], "a place to keep is"),
    (None, (), ["/dev/a", "/dev/a"], "is given twice"),
    (None, (), ["sim"], "a simulated radio lives inside one process"),
    (None, (), [], "no port given"),
])
def test_refusals_come_before_anything_is_sent(values, keep, ports, text):
    with pytest.raises(zervane.Error, match=text):
        zervane.write_many(sample_image(), ports, values=values, keep=keep)


def test_values_from_the_programs_csv(four, tmp_path):
    image = sample_image()
    radios = four()
    csv = tmp_path / "values.csv"
    csv.write_text("port," + UNIT_ID + "\n" +
                   "".join(f"{radio.port},{i:02X}{i:02X}\n" for i, radio in enumerate(radios)))
    results = zervane.write_many(image, [r.port for r in radios], values=csv)
    for index, (radio, result) in enumerate(zip(radios, results)):
        assert result.ok and result.values == {UNIT_ID: bytes([index, index])}
        written = zervane.Image.from_bytes(radio.stop().bytes(0, image.size))
        assert written.rdk.read_field(0x8000, 0, 1, 0, 2) == bytes([index, index])


CTRL_C_CHILD = r"""
import json, sys, zervane
ports = sys.argv[1:]
image = zervane.Image.from_bytes(bytes(range(256)) * 8, 0x1000)
started = set()
def progress(port, done, total):
    if port not in started:
        started.add(port)
        if len(started) == len(ports):
            print("started", flush=True)
try:
    zervane.write_many(image, ports, progress=progress)
except zervane.Interrupted as stopped:
    print(json.dumps([[r.ok, r.confirmed, r.error.start, type(r.error).__name__]
                      for r in stopped.results] + [type(stopped.__cause__).__name__]))
"""


def test_ctrl_c_stops_every_radio_between_pieces(tmp_path):
    radios = [RadiosimRadio(tmp_path, f"p{i}", b"\xFF" * 16, pace=True) for i in range(4)]
    try:
        child = subprocess.Popen([sys.executable, "-c", CTRL_C_CHILD] + [r.port for r in radios],
                                 stdout=subprocess.PIPE, text=True, env=os.environ)
        assert child.stdout.readline() == "started\n"
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=30)
        *per_radio, cause = json.loads(out)
        assert cause == "KeyboardInterrupt"
        for ok, confirmed, start, kind in per_radio:
            assert not ok and kind == "Interrupted"
            assert confirmed % 32 == 0 and 32 <= confirmed < 2048
            assert start == 0x1000 + confirmed
    finally:
        for radio in radios:
            radio.stop()

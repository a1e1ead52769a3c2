"""The zervane module against SimulatedRadio and radiosim: exact writes, reads, verification,
backups, finishing a stopped write, RDK layouts and every refusal as its exception."""
import json
import os
import signal
import subprocess
import sys

import pytest

import zervane
from conftest import PATTERN_SIZE, pattern, srecord

# Short records that follow on from each other (one range across piece boundaries) and a
# second range apart, neither a multiple of 32 bytes.
FILE_RECORDS = [(0x0105, bytes(range(1, 20))), (0x0118, bytes(range(20, 60))),
                (0x2001, b"\xAA" * 33)]


def file_image():
    return zervane.Image.load(srecord(FILE_RECORDS))


def expected_memory():
    memory = bytearray(pattern(PATTERN_SIZE))
    for address, data in FILE_RECORDS:
        memory[address:address + len(data)] = data
    return bytes(memory)


def test_write_changes_exactly_the_files_bytes(patterned):
    image = file_image()
    assert image.ranges == [(0x0105, bytes(range(1, 60))), (0x2001, b"\xAA" * 33)]
    with zervane.Radio(patterned) as radio:
        result = radio.write(image, verify=True)
    assert result == zervane.WriteResult(written=92, confirmed=92, verified=True, backup=None)
    assert patterned.memory(0, PATTERN_SIZE) == expected_memory()


def test_read_gives_the_radios_bytes_across_pieces(patterned):
    with zervane.Radio(patterned) as radio:
        assert radio.read(70, address=0x1F) == pattern(PATTERN_SIZE)[0x1F:0x1F + 70]
        assert radio.read(1, address=0xFFFFFF) == b"\xFF"
        for size, address, text in [(0, 0, "size 0: nothing to read"),
                                     (2, 0xFFFFFF, "past the radio's last address 0xFFFFFF")]:
            with pytest.raises(zervane.Error, match=text):
                radio.read(size, address=address)


def test_progress_counts_every_piece(patterned):
    calls = []
    with zervane.Radio(patterned) as radio:
        radio.write(file_image(), progress=lambda done, total: calls.append((done, total)))
    # 59 bytes from 0x0105 and 33 from 0x2001: 32 + 27, then 32 + 1.
    assert calls == [(32, 92), (59, 92), (91, 92), (92, 92)]


def test_verify_after_a_wrong_store_raises_with_the_differences():
    # Frame 0 is the test-mode request, 1 the first write: its byte 5 is stored inverted.
    sim = zervane.SimulatedRadio(faults=["store-wrong=5@1"])
    image = zervane.Image.from_bytes(bytes(range(64)), address=0x400)
    with zervane.Radio(sim) as radio:
        with pytest.raises(zervane.VerifyError) as raised:
            radio.write(image, verify=True)
        assert raised.value.differing == 1
        assert raised.value.differences == [
            zervane.Difference(0x405, 5, 5 ^ 0xFF, None, None, None, None, None)]
        assert "the closing request was not sent: 1 of 64 bytes differ" in raised.value.text
        assert raised.value.remedies == ["0x000405: expected 05, radio has FA"]
        # The radio's memory is as the fault left it, and verify alone finds the same byte.
        assert [d.address for d in radio.verify(image)] == [0x405]


def test_backup_saves_what_the_write_replaces_and_puts_it_back(patterned, tmp_path):
    backup = tmp_path / "before.srec"
    with zervane.Radio(patterned) as radio:
        result = radio.write(file_image(), backup=backup)
        assert result.backup == str(backup)
        saved = zervane.Image.load(backup)
        assert saved.ranges == [(0x0105, pattern(PATTERN_SIZE)[0x105:0x105 + 59]),
                                (0x2001, pattern(PATTERN_SIZE)[0x2001:0x2001 + 33])]
        # An existing backup is kept, and nothing is written then.
        with pytest.raises(zervane.FileError, match="exists: force=True replaces it"):
            radio.write(zervane.Image.from_bytes(b"\0"), backup=backup)
        # Nor, even forced, is the file the image was read from.
        with pytest.raises(zervane.FileError, match="is also the file read"):
            radio.write(saved, backup=backup, force=True)
        assert radio.read(1) == pattern(1)
        radio.write(saved)
    assert patterned.memory(0, PATTERN_SIZE) == pattern(PATTERN_SIZE)


# A file may grow to 2000 bytes in this child, so an S-record file of 4 KiB fails part way
# (EFBIG; SIGXFSZ ignored), as on a full disk. Each failure's text, and what the radio holds.
FILE_LIMIT_CHILD = r"""
import json, resource, signal, sys, zervane
saved, backup = sys.argv[1:]
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (2000, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
image = zervane.Image.from_bytes(bytes(range(256)) * 16)
failures = []
with zervane.Radio(zervane.SimulatedRadio()) as radio:
    for attempt in (lambda: image.save(saved),
                    lambda: radio.write(image, backup=backup, force=True)):
        try:
            attempt()
            failures.append(None)
        except zervane.FileError as failed:
            failures.append(failed.text)
    print(json.dumps([failures, radio.read(4096) == b"\xFF" * 4096]))
"""


def test_a_save_or_backup_that_fails_part_way_leaves_the_old_file_as_it_was(tmp_path):
    saved, backup = tmp_path / "saved.srec", tmp_path / "backup.srec"
    saved.write_bytes(b"the old save\n")
    backup.write_bytes(b"the old backup\n")
    out = subprocess.run([sys.executable, "-c", FILE_LIMIT_CHILD, str(saved), str(backup)],
                         stdout=subprocess.PIPE, text=True, env=os.environ, check=True).stdout
    failures, erased = json.loads(out.splitlines()[-1])  # after the S-record writer's notes
    assert failures == [f"cannot write {saved}", f"cannot write {backup}"]
    assert saved.read_bytes() == b"the old save\n"
    assert backup.read_bytes() == b"the old backup\n"
    assert sorted(os.listdir(tmp_path)) == ["backup.srec", "saved.srec"]  # nothing half-made
    assert erased  # a backup that failed sends nothing


def test_a_progress_callback_that_raises_stops_the_write_and_start_finishes_it(patterned):
    def stop_at_third(done, total):
        if done > 64:
            raise RuntimeError("enough")

    image = file_image()
    with zervane.Radio(patterned) as radio:
        with pytest.raises(zervane.Interrupted) as raised:
            radio.write(image, progress=stop_at_third)
        stopped = raised.value
        assert isinstance(stopped.__cause__, RuntimeError)
        assert (stopped.confirmed_bytes, stopped.total_bytes) == (91, 92)
        assert (stopped.last_confirmed, stopped.start) == (0x2020, 0x2021)
        assert stopped.text == "interrupted: 91 of 92 bytes written, up to address 0x002020"
        assert patterned.memory(0x2021, 1) == pattern(PATTERN_SIZE)[0x2021:0x2022]
        assert radio.write(image, start=stopped.start).written == 1
        with pytest.raises(zervane.Error, match="holds no byte there or above"):
            radio.write(image, start=0x3000)
    assert patterned.memory(0, PATTERN_SIZE) == expected_memory()


CTRL_C_CHILD = r"""
import json, sys, zervane
image = zervane.Image.from_bytes(bytes(4096), address=0x1000)
with zervane.Radio(zervane.SimulatedRadio(pace=True)) as radio:
    def started(done, total):
        if done == 32:
            print("started", flush=True)
    try:
        radio.write(image, progress=started)
    except zervane.Interrupted as stopped:
        print(json.dumps([stopped.start, stopped.confirmed_bytes,
                          type(stopped.__cause__).__name__]))
"""


def test_ctrl_c_stops_a_paced_write_between_pieces():
    child = subprocess.Popen([sys.executable, "-c", CTRL_C_CHILD], stdout=subprocess.PIPE,
                             text=True, env=os.environ)
    assert child.stdout.readline() == "started\n"
    child.send_signal(signal.SIGINT)
    out, _ = child.communicate(timeout=30)
    start, confirmed, cause = json.loads(out)
    assert cause == "KeyboardInterrupt"
    assert confirmed % 32 == 0 and 32 <= confirmed < 4096
    assert start == 0x1000 + confirmed


@pytest.mark.parametrize("records, text", [
    ([(0xFFFFF0, b"x" * 32)], "32 bytes from 0xFFFFF0 go past the radio's last address 0xFFFFFF"),
    ([(0x100, b"abcd"), (0x102, b"XY")],
     "bytes: line 1 and line 2 give 0x000102 different bytes"),
])
def test_files_the_program_refuses_are_refused_before_anything_is_sent(records, text):
    sim = zervane.SimulatedRadio()
    with zervane.Radio(sim) as radio:
        with pytest.raises(zervane.FileError) as raised:
            radio.write(zervane.Image.load(srecord(records)))
    assert text in raised.value.text
    assert sim.memory(0x100, 4) == b"\xFF" * 4


def test_overlapping_records_that_agree_are_written_once():
    sim = zervane.SimulatedRadio()
    with zervane.Radio(sim) as radio:
        assert radio.write(zervane.Image.load(srecord([(0x100, b"abcd"), (0x102, b"cdef")]))).written == 6
    assert sim.memory(0x100, 6) == b"abcdef"


def test_a_missing_port_is_a_port_error_with_the_librarys_text(tmp_path):
    with zervane.Radio(str(tmp_path / "ttyUSB9")) as radio:
        with pytest.raises(zervane.PortError) as raised:
            radio.status()
    assert raised.value.text == "Unable to open communication port"
    assert raised.value.code != 0


@pytest.mark.parametrize("make, error, text", [
    (lambda: zervane.Radio("COM0"), zervane.Error, "not a port"),
    (lambda: zervane.SimulatedRadio(faults=["wobble@2"]), zervane.Error, "not a fault"),
    (lambda: zervane.Image.load(b"S1 this is no record\n", format="srec"), zervane.FileError,
     "bytes:1:"),
    (lambda: zervane.Image.load(b"just words\n"), zervane.FileError, "is text, but not S-records"),
    (lambda: zervane.Image.from_bytes(b""), zervane.FileError, "holds no data"),
    (lambda: zervane.Image.load(b"\0\1", format="hex"), zervane.Error, "takes bin or srec"),
])
def test_refusals_raise_their_exception(make, error, text):
    with pytest.raises(error, match=text):
        make()


def test_one_radio_at_a_time():
    with zervane.Radio("sim"):
        with pytest.raises(zervane.Error, match="another zervane.Radio is open"):
            zervane.Radio("sim")
    with zervane.Radio("sim") as radio:
        assert radio.status() == "RADIOSIM"


def test_image_bytes_and_files(tmp_path):
    image = file_image()
    assert image.size == len(image) == 92 and not image.is_rdk
    assert image[0x0105] == 1 and image.bytes(0x2000 + 1, 2) == b"\xAA\xAA"
    with pytest.raises(IndexError):
        image[0x0104]
    with pytest.raises(IndexError):
        image.bytes(0x2021, 2)
    image.save(tmp_path / "copy.srec")
    assert zervane.Image.load(tmp_path / "copy.srec").ranges == image.ranges
    with pytest.raises(zervane.Error, match="a binary file holds one address range"):
        image.save(tmp_path / "copy.bin", format="bin")
    binary = zervane.Image.load(b"\x01\x02\x03", address=0x10)
    assert (binary.format, binary.ranges) == ("bin", [(0x10, b"\x01\x02\x03")])
    with pytest.raises(zervane.Error, match="--address places a binary image"):
        zervane.Image.load(srecord(FILE_RECORDS), address=0)


def test_rdk_image_through_its_layout(sample_rdk):
    assert sample_rdk.is_rdk
    rdk = sample_rdk.rdk
    assert [sum.right for sum in rdk.checksums] == [True, True, True]
    first = rdk.blocks[0]
    assert (first.id, first.address, first.size) == (0x8000, 0x15, 9)
    assert first.lists == [zervane.BlockList(count=3, record_size=2)]
    assert rdk.read_field(0x8000, 0, 1, 0, 2) == sample_rdk.bytes(0x15 + 5, 2)

    edited = zervane.Image.load(os.path.join(os.environ.get("ZERVANE_SAMPLES", "tools/zervane"),
                                             "sample-rdk.srec"))
    edited.rdk.write_field(0x8000, 0, 1, 0, b"\x12\x34")
    assert edited.rdk.read_field(0x8000, 0, 1, 0, 2) == b"\x12\x34"
    assert all(sum.right for sum in edited.rdk.checksums)
    # Only the field and the checksum of its section differ, each placed in the layout.
    changes = zervane.diff(sample_rdk, edited)
    assert [(d.address, d.block, d.list, d.record, d.field) for d in changes] == [
        (0x1A, 0x8000, 0, 1, 0), (0x1B, 0x8000, 0, 1, 1),
        (0x72, None, None, None, None)]
    assert changes[0].b == 0x12 and "checksum" in changes[2].place

    with pytest.raises(zervane.LayoutError):
        edited.rdk.set_byte(0x72, 0)  # a checksum byte
    with pytest.raises(zervane.LayoutError):
        edited.rdk.read_field(0x8000, 0, 3, 0, 2)  # past the block's records
    with pytest.raises(zervane.LayoutError, match="is not an RDK codeplug image"):
        zervane.Image.from_bytes(b"\xFF" * 64).rdk


def test_rdk_write_read_back_and_checksum_refusal(sample_rdk):
    sim = zervane.SimulatedRadio()
    with zervane.Radio(sim) as radio:
        with pytest.raises(zervane.LayoutError, match="the radio holds no RDK codeplug"):
            radio.read_rdk()
        written = radio.write(sample_rdk, rdk=True, verify=True)
        assert written.written == sample_rdk.size + 1  # the trailer byte
        back = radio.read_rdk()
        assert radio.verify(sample_rdk, rdk=True) == []
        assert zervane.diff(back, radio) == []
    # The trailer byte is 0 on the radio and in what was read back.
    trailer = 0x71
    assert back[trailer] == 0 and sample_rdk[trailer] != 0

    wrong = zervane.Image.load(os.path.join(os.environ.get("ZERVANE_SAMPLES", "tools/zervane"),
                                            "sample-rdk.srec"))
    wrong.rdk  # the layout loaded: a plain byte change below goes around it
    broken = zervane.Image.from_bytes(wrong.bytes(0, 0x72) + b"\0" + wrong.bytes(0x73, wrong.size - 0x73))
    with zervane.Radio(zervane.SimulatedRadio()) as radio:
        with pytest.raises(zervane.FileError, match="its section checksums are wrong"):
            radio.write(broken, rdk=True)
        assert radio.write(broken, rdk=True, yes=True).confirmed == broken.size + 1


def test_radiosim_on_a_pseudo_terminal(radiosim_port):
    image = file_image()
    with zervane.Radio(radiosim_port) as radio:
        assert radio.status() == "RADIOSIM"
        radio.write(image, verify=True)
        assert radio.read(59, address=0x105) == bytes(range(1, 60))
        assert radio.verify(image) == []
        assert [d.address for d in zervane.diff(zervane.Image.from_bytes(b"\xAA\xAB", 0x2021), radio)] == [0x2022]


def test_every_name_is_documented_and_typed():
    import ast
    import inspect
    stubs = ast.parse(open(os.path.join(os.path.dirname(zervane.__file__), "__init__.pyi")).read())
    stubbed = {node.name: node for node in stubs.body
               if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    for name in zervane.__all__:
        if name.startswith("__"):
            continue
        item = getattr(zervane, name)
        assert name in stubbed and (item.__doc__ or "").strip(), name
        if inspect.isclass(item) and not issubclass(item, (Exception, tuple)):
            members = {node.name for node in stubbed[name].body if isinstance(node, ast.FunctionDef)}
            for member, value in vars(item).items():
                if member.startswith("_") and member not in ("__getitem__", "__len__"):
                    continue
                assert member in members, f"{name}.{member} has no stub"
                assert (getattr(value, "__doc__", None) or "").strip(), f"{name}.{member}"


def test_the_readmes_example_runs_as_shown(tmp_path):
    readme = open(os.environ.get("ZERVANE_README", "README.md")).read()
    section = readme[readme.index("\n## Python\n"):]
    script = section.split("```python\n", 1)[1].split("```", 1)[0]
    shown = section.split("$ PYTHONPATH=build/default/python /usr/bin/python3 example.py\n", 1)[1]
    shown = shown.split("```", 1)[0]
    (tmp_path / "tools" / "zervane").mkdir(parents=True)
    with open(os.path.join(os.environ.get("ZERVANE_SAMPLES", "tools/zervane"), "sample.srec"),
              "rb") as sample:
        (tmp_path / "tools" / "zervane" / "sample.srec").write_bytes(sample.read())
    (tmp_path / "example.py").write_text(script)
    run = subprocess.run([sys.executable, "example.py"], cwd=tmp_path, capture_output=True,
                         env=os.environ, check=True)
    # As a terminal shows it: each line as its last carriage return leaves it.
    lines = run.stdout.decode().split("\n")
    assert [line.split("\r")[-1] for line in lines] == shown.split("\n")

"""Type stubs of the zervane module."""
import os
from typing import Callable, Iterable, Mapping, NamedTuple, Optional, Sequence, Union

__version__: str

PathLike = Union[str, os.PathLike]
Progress = Callable[[int, int], object]


class Error(Exception):
    """A failure of the toolkit or of the library under it."""
    text: str
    code: int
    kind: str
    remedies: list[str]
    confirmed_bytes: Optional[int]
    start: Optional[int]

    def __init__(self, text: str, code: int = ..., kind: str = ..., remedies: Iterable[str] = ...,
                 confirmed_bytes: Optional[int] = ..., start: Optional[int] = ...) -> None: ...


class PortError(Error):
    """The port could not be opened, or the radio or the line to it failed."""


class FileError(Error):
    """A file could not be read, written or understood, or an image cannot be written."""


class LayoutError(Error):
    """An RDK layout refused an image, a radio's codeplug or an edit."""


class VerifyError(Error):
    """The radio's memory differs from what was written."""
    differences: list["Difference"]
    differing: int


class Interrupted(Error):
    """A transfer stopped between pieces by Ctrl-C or by a progress callback that raised."""
    total_bytes: int
    last_confirmed: Optional[int]


class BlockList(NamedTuple):
    """One list of an RDK block: count records of record_size bytes."""
    count: int
    record_size: int


class Block(NamedTuple):
    """An RDK block as its layout finds it."""
    id: int
    address: int
    size: int
    lists: list[BlockList]
    flags: list[str]
    readable: bool
    long_header: bool


class Checksum(NamedTuple):
    """A section checksum of an RDK image."""
    section: int
    address: int
    stored: int
    expected: int
    right: bool


class Difference(NamedTuple):
    """A byte that differs, placed in the RDK layout when both sides have one."""
    address: int
    a: Optional[int]
    b: Optional[int]
    block: Optional[int]
    list: Optional[int]
    record: Optional[int]
    field: Optional[int]
    place: Optional[str]


class WriteResult(NamedTuple):
    """What a write did."""
    written: int
    confirmed: int
    verified: bool
    backup: Optional[str]


class RadioResult(NamedTuple):
    """What write_many did on one radio."""
    port: str
    ok: bool
    written: int
    confirmed: int
    verified: bool
    seconds: float
    values: dict[str, bytes]
    kept: dict[str, bytes]
    error: Optional[Error]
    image: "Image"


class RdkImage:
    """An RDK image seen through its layout (Image.rdk)."""
    @property
    def blocks(self) -> list[Block]:
        """The fixed blocks, then the directory's entries that are present."""
    @property
    def checksums(self) -> list[Checksum]:
        """The three section checksums."""
    def read_field(self, block: int, list: int, record: int, field: int, size: int) -> bytes:
        """size bytes of a record from byte field on."""
    def write_field(self, block: int, list: int, record: int, field: int, data: bytes) -> None:
        """Writes data into a record from byte field on, keeping the covering checksums right."""
    def set_byte(self, address: int, value: int) -> None:
        """Stores value at an image address, keeping the covering checksum right."""


class Image:
    """A codeplug image: bytes at radio addresses."""
    @staticmethod
    def load(source: Union[PathLike, bytes, bytearray], format: Optional[str] = None,
             address: Optional[int] = None) -> "Image":
        """Reads an image from a path or from bytes ("srec", "bin" or told by the content)."""
    @staticmethod
    def from_bytes(data: bytes, address: int = 0) -> "Image":
        """A binary image: data at address."""
    @property
    def ranges(self) -> list[tuple[int, bytes]]:
        """The image's (address, bytes) ranges, in file order."""
    @property
    def size(self) -> int:
        """The image's bytes, counted over every range."""
    @property
    def path(self) -> str:
        """The file it was read from, or "bytes"."""
    @property
    def format(self) -> str:
        """"srec" or "bin"."""
    @property
    def is_rdk(self) -> bool:
        """Whether it is an RDK codeplug image."""
    @property
    def rdk(self) -> RdkImage:
        """The image through its RDK layout; LayoutError for an image that is not one."""
    def save(self, path: PathLike, format: str = "srec") -> None:
        """Writes the image to path as S-records or a binary image, whole or not at all."""
    def __getitem__(self, address: int) -> int:
        """The byte at a radio address."""
    def bytes(self, address: int, size: int) -> bytes:
        """size bytes from address."""
    def __len__(self) -> int: ...


class SimulatedRadio:
    """A simulated radio inside this process, as zervane --port sim runs it."""
    def __init__(self, memory: Optional[Image] = None, pace: bool = False,
                 faults: Sequence[str] = ()) -> None: ...
    def memory(self, address: int, size: int) -> bytes:
        """size bytes of the radio's memory from address."""
    def save(self, path: PathLike) -> None:
        """Writes the bytes ever written to the radio to an S-record file, whole or not at all."""


class Radio:
    """A radio on a serial port, used as a context manager."""
    def __init__(self, port: Union[PathLike, SimulatedRadio]) -> None: ...
    def __enter__(self) -> "Radio": ...
    def __exit__(self, *args: object) -> bool: ...
    def close(self) -> None:
        """Gives the port back."""
    @property
    def name(self) -> str:
        """The port as given."""
    def write(self, image: Image, verify: bool = False, backup: Optional[PathLike] = None,
              start: Optional[int] = None, progress: Optional[Progress] = None,
              rdk: bool = False, yes: bool = False, force: bool = False) -> WriteResult:
        """Programs exactly the image's bytes at their addresses, and nothing else."""
    def read(self, size: int, address: int = 0, progress: Optional[Progress] = None) -> bytes:
        """Reads exactly size bytes from address."""
    def read_rdk(self, progress: Optional[Progress] = None) -> Image:
        """Reads the radio's RDK codeplug, as long as its header says."""
    def verify(self, image: Image, rdk: bool = False,
               progress: Optional[Progress] = None) -> list[Difference]:
        """The differences between the image and the radio's memory where it belongs."""
    def status(self, kind: int = 0) -> str:
        """The radio's status text of that kind."""


def diff(a: Image, b: Union[Image, Radio], progress: Optional[Progress] = None) -> list[Difference]:
    """The bytes that differ between image a and b, an Image or a Radio."""


def write_many(image: Image, ports: Iterable[PathLike],
               values: Union[None, PathLike, Mapping[PathLike, Mapping[str, Union[bytes, str]]]] = None,
               keep: Iterable[str] = (), verify: bool = False,
               progress: Optional[Callable[[str, int, int], object]] = None,
               rdk: Optional[bool] = None, yes: bool = False) -> list[RadioResult]:
    """Writes the image into the radio on each port at once, each with its own values and
    kept bytes; one RadioResult per port."""

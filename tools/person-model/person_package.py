"""The pinned npm package of the person networks: where it is cached, fetching and checking it,
and reading its two networks."""

import hashlib
import os
import shutil
import subprocess
import tarfile
import tempfile
from dataclasses import dataclass

PACKAGE_NAME = "@mediapipe/selfie_segmentation"
PACKAGE_VERSION = "0.1.1675465747"
PACKAGE_LICENCE = "Apache-2.0"
TARBALL_NAME = "mediapipe-selfie_segmentation-0.1.1675465747.tgz"
TARBALL_SHA256 = "7767b33eaa68990ee06c28bbb89f39a13a47ebb07ff0f1fd4947d9e817bb9bf9"


@dataclass(frozen=True)
class PinnedNetwork:
    name: str  # the record name in the model file
    file: str  # in the package
    sha256: str
    width: int
    height: int


NETWORKS = (
    PinnedNetwork("general", "selfie_segmentation.tflite",
                  "8d13b7fae74af625c641226813616a2117bd6bca19eb3b75574621fc08557f27", 256, 256),
    PinnedNetwork("landscape", "selfie_segmentation_landscape.tflite",
                  "4aafe6223bb8dac6fac8ca8ed56852870a33051ef3f6238822d282a109962894", 256, 144),
)


class PackageError(Exception):
    """The package is missing, cannot be fetched, or is not the pinned one."""


def test_data_folder():
    """The test data cache: $VEK_TEST_DATA, else $XDG_CACHE_HOME or ~/.cache + lumora-vistaro/testdata."""
    named = os.environ.get("VEK_TEST_DATA")
    if named:
        return named
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.environ.get("HOME") or "/", ".cache")
    return os.path.join(cache, "lumora-vistaro", "testdata")


def default_package_folder():
    """Where --fetch keeps the package: beside the test data pictures."""
    return os.path.join(test_data_folder(), "npm")


def default_package_path():
    return os.path.join(default_package_folder(), TARBALL_NAME)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def _check(data, want, what):
    got = sha256(data)
    if got != want:
        raise PackageError(f"{what} has SHA-256 {got}, not the pinned {want}")


def read_networks(path):
    """The two networks' bytes by record name, checked against the pinned sums; the package may be
    the .tgz (whose own sum is checked too) or an unpacked folder. Returns (networks, tarball sum or
    None)."""
    result = {}
    if os.path.isdir(path):
        base = os.path.join(path, "package") if os.path.isdir(os.path.join(path, "package")) else path
        for net in NETWORKS:
            try:
                with open(os.path.join(base, net.file), "rb") as f:
                    data = f.read()
            except OSError as e:
                raise PackageError(f"cannot read {net.file} in {path}: {e.strerror}") from None
            _check(data, net.sha256, net.file)
            result[net.name] = data
        return result, None
    try:
        with open(path, "rb") as f:
            tarball = f.read()
    except OSError as e:
        raise PackageError(f"cannot read the package {path}: {e.strerror}") from None
    _check(tarball, TARBALL_SHA256, os.path.basename(path))
    try:
        with tarfile.open(path, "r:gz") as archive:
            for net in NETWORKS:
                member = archive.getmember("package/" + net.file)
                if not member.isfile():
                    raise PackageError(f"{net.file} in the package is not a plain file")
                data = archive.extractfile(member).read()
                _check(data, net.sha256, net.file)
                result[net.name] = data
    except (tarfile.TarError, KeyError, OSError) as e:
        raise PackageError(f"cannot read the networks from {path}: {e}") from None
    return result, TARBALL_SHA256


def _npm_reason(run):
    """npm's error code line ("code ECONNREFUSED"), else its last line, for a one-line message."""
    lines = []
    for line in run.stderr.splitlines():
        for prefix in ("npm error ", "npm ERR! "):
            if line.startswith(prefix):
                line = line[len(prefix):]
        if line.strip():
            lines.append(line.strip())
    coded = [line for line in lines if line.startswith("code ")]
    return (coded or lines or [f"exit code {run.returncode}"])[0 if coded else -1]


def fetch(folder=None, npm=None, log=print):
    """Fetches the pinned package with npm pack into folder (default: beside the test data) and
    checks it; a copy already there that checks is reused. Returns the .tgz path."""
    folder = folder or default_package_folder()
    target = os.path.join(folder, TARBALL_NAME)
    if os.path.isfile(target):
        try:
            read_networks(target)
            log(f"person model package: {target} (already fetched and checked)")
            return target
        except PackageError as e:
            log(f"person model package: fetching again, the copy there is not the pinned one ({e})")
    npm = npm or shutil.which("npm")
    if not npm:
        raise PackageError("no npm command to fetch the package with")
    os.makedirs(folder, exist_ok=True)
    work = tempfile.mkdtemp(prefix=".fetch-", dir=folder)
    try:
        spec = f"{PACKAGE_NAME}@{PACKAGE_VERSION}"
        try:
            run = subprocess.run([npm, "pack", "--ignore-scripts", "--loglevel=error", "--pack-destination", work, spec],
                                 cwd=work, capture_output=True, text=True, timeout=600)
        except (OSError, subprocess.TimeoutExpired) as e:
            raise PackageError(f"npm pack {spec} failed: {e}") from None
        if run.returncode != 0:
            raise PackageError(f"npm pack {spec} failed (no registry access?): {_npm_reason(run)}")
        fetched = os.path.join(work, TARBALL_NAME)
        if not os.path.isfile(fetched):
            raise PackageError(f"npm pack {spec} did not write {TARBALL_NAME}")
        read_networks(fetched)
        os.chmod(fetched, 0o644)
        os.replace(fetched, target)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    log(f"person model package: {target} (fetched and checked)")
    return target

"""Writes small TFLite networks for the converter's tests.

A flatbuffer writer of its own (front to back: every table's children follow it, so all offsets
point forward) and the TFLite tables written from the schema, independently of the reader under
test.
"""

import struct

import numpy as np

# Schema numbers, written out again here rather than taken from the reader.
BUILTIN = {"ADD": 0, "AVERAGE_POOL_2D": 1, "CONV_2D": 3, "DEPTHWISE_CONV_2D": 4, "DEQUANTIZE": 6,
           "LOGISTIC": 14, "MAX_POOL_2D": 17, "MUL": 18, "RELU": 19, "RESIZE_BILINEAR": 23, "TANH": 28,
           "CUSTOM": 32, "MEAN": 40, "HARD_SWISH": 117}
TYPES = {np.dtype("float32"): 0, np.dtype("float16"): 1, np.dtype("int32"): 2}
PADDING = {"SAME": 0, "VALID": 1}
ACTIVATION = {"NONE": 0, "RELU": 1, "RELU6": 3, "TANH": 4}

# (union type, [(option, format, default)]) in schema order.
OPTIONS = {
    "CONV_2D": (1, [("padding", "b", "SAME"), ("stride_w", "i", 1), ("stride_h", "i", 1),
                    ("activation", "b", "NONE"), ("dilation_w", "i", 1), ("dilation_h", "i", 1)]),
    "DEPTHWISE_CONV_2D": (2, [("padding", "b", "SAME"), ("stride_w", "i", 1), ("stride_h", "i", 1),
                              ("depth_multiplier", "i", 1), ("activation", "b", "NONE"),
                              ("dilation_w", "i", 1), ("dilation_h", "i", 1)]),
    "AVERAGE_POOL_2D": (5, [("padding", "b", "VALID"), ("stride_w", "i", 1), ("stride_h", "i", 1),
                            ("filter_w", "i", 1), ("filter_h", "i", 1), ("activation", "b", "NONE")]),
    "MAX_POOL_2D": (5, [("padding", "b", "VALID"), ("stride_w", "i", 1), ("stride_h", "i", 1),
                        ("filter_w", "i", 1), ("filter_h", "i", 1), ("activation", "b", "NONE")]),
    "ADD": (11, [("activation", "b", "NONE")]),
    "RESIZE_BILINEAR": (15, [("new_height", "i", 0), ("new_width", "i", 0), ("align_corners", "B", False),
                             ("half_pixel_centers", "B", True)]),
    "MUL": (21, [("activation", "b", "NONE")]),
    "MEAN": (27, [("keep_dims", "B", True)]),
}


# Flatbuffer objects ------------------------------------------------------------------------------

class Table:
    """fields: {field number: (format, value)}; format "T" for a child object (Table, Vector,
    Tables, String)."""

    def __init__(self, fields):
        self.fields = fields


class Vector:
    def __init__(self, fmt, values):
        self.fmt, self.values = fmt, list(values)


class Bytes:
    def __init__(self, data):
        self.data = bytes(data)


class Tables:
    def __init__(self, tables):
        self.tables = list(tables)


class String:
    def __init__(self, text):
        self.text = text


class _Writer:
    def __init__(self):
        self.out = bytearray()

    def align(self, n):
        while len(self.out) % n:
            self.out.append(0)

    def put(self, fmt, *values):
        at = len(self.out)
        self.out += struct.pack("<" + fmt, *values)
        return at

    def patch_offset(self, at, target):
        struct.pack_into("<I", self.out, at, target - at)

    def write(self, obj):
        """Writes obj (and then its children); returns where an offset to it must point."""
        if isinstance(obj, Table):
            return self._table(obj)
        if isinstance(obj, (Vector, Bytes)):
            fmt, values = (obj.fmt, obj.values) if isinstance(obj, Vector) else ("B", obj.data)
            size = struct.calcsize("<" + fmt) if values else 1
            self.align(max(4, size))
            if size > 4:  # the elements after the count must be aligned too
                self.out += b"\0" * 4
            at = self.put("I", len(values))
            if values:
                self.out += struct.pack(f"<{len(values)}{fmt}", *values)
            return at
        if isinstance(obj, String):
            self.align(4)
            raw = obj.text.encode("utf-8")
            at = self.put("I", len(raw))
            self.out += raw + b"\0"
            return at
        if isinstance(obj, Tables):
            self.align(4)
            at = self.put("I", len(obj.tables))
            slots = [self.put("I", 0) for _ in obj.tables]
            for slot, table in zip(slots, obj.tables):
                self.patch_offset(slot, self.write(table))
            return at
        raise TypeError(obj)

    def _table(self, table):
        numbers = sorted(table.fields)
        count = numbers[-1] + 1 if numbers else 0
        # Layout of the body: the vtable offset, then each field aligned to its size.
        layout, size = {}, 4
        for n in numbers:
            fmt = table.fields[n][0]
            width = 4 if fmt == "T" else struct.calcsize("<" + fmt)
            size = (size + width - 1) // width * width
            layout[n] = size
            size += width
        self.align(2)
        vtable = self.put("HH", 4 + 2 * count, size)
        for n in range(count):
            self.put("H", layout.get(n, 0))
        self.align(8)
        start = len(self.out)
        self.out += b"\0" * size
        struct.pack_into("<i", self.out, start, start - vtable)
        children = []
        for n in numbers:
            fmt, value = table.fields[n]
            if fmt == "T":
                children.append((start + layout[n], value))
            else:
                struct.pack_into("<" + fmt, self.out, start + layout[n], value)
        for at, child in children:
            self.patch_offset(at, self.write(child))
        return start


def serialise(root, identifier=b"TFL3"):
    w = _Writer()
    w.put("I", 0)
    w.out += identifier
    w.patch_offset(0, w.write(root))
    return bytes(w.out)


# TFLite networks --------------------------------------------------------------------------------

class Network:
    """A one-subgraph TFLite network built op by op."""

    def __init__(self):
        self.tensors = []  # (shape, type code, buffer number, name)
        self.buffers = [b""]
        self.codes = []  # (builtin code, custom name)
        self.ops = []
        self.inputs, self.outputs = [], []

    def tensor(self, shape, dtype=np.float32, data=None, name=None):
        buffer = 0
        if data is not None:
            data = np.ascontiguousarray(data, dtype=dtype)
            assert tuple(data.shape) == tuple(shape)
            self.buffers.append(data.tobytes())
            buffer = len(self.buffers) - 1
        self.tensors.append((list(shape), TYPES[np.dtype(dtype)], buffer, name or f"t{len(self.tensors)}"))
        return len(self.tensors) - 1

    def constant(self, data, dtype=np.float32):
        data = np.asarray(data)
        return self.tensor(data.shape, dtype, data)

    def float16_constant(self, data):
        """A float32 weight stored as float16 behind DEQUANTIZE, as the person networks store theirs."""
        data = np.asarray(data)
        half = self.tensor(data.shape, np.float16, data.astype(np.float16))
        return self.op("DEQUANTIZE", [half], data.shape)

    def _code(self, builtin, custom=None):
        key = (builtin, custom)
        if key not in self.codes:
            self.codes.append(key)
        return self.codes.index(key)

    def op(self, kind, inputs, out_shape, custom=None, custom_options=None, options_type=None, **options):
        """Adds an op and its output tensor; returns the output's index."""
        out = self.tensor(out_shape)
        builtin = BUILTIN.get(kind, 32) if custom is None else 32
        fields = {0: ("I", self._code(builtin, custom)), 1: ("T", Vector("i", inputs)), 2: ("T", Vector("i", [out]))}
        if kind in OPTIONS:
            union, spec = OPTIONS[kind]
            values = {}
            for number, (name, fmt, default) in enumerate(spec):
                value = options.pop(name, default)
                value = PADDING.get(value, ACTIVATION.get(value, value)) if isinstance(value, str) else value
                values[number] = (fmt, int(value))
            fields[3] = ("B", options_type if options_type is not None else union)
            fields[4] = ("T", Table(values))
        if options:
            raise TypeError(f"unknown options {options}")
        if custom_options is not None:
            fields[5] = ("T", Bytes(custom_options))
        self.ops.append(Table(fields))
        return out

    def transpose_conv_bias(self, x, weights, bias, out_shape, padding=1, stride=(2, 2)):
        """The custom op; padding 1 is SAME, 2 VALID in its options structure."""
        raw = struct.pack("<3i", padding, stride[0], stride[1])
        return self.op("CUSTOM", [x, weights, bias], out_shape, custom="Convolution2DTransposeBias", custom_options=raw)

    def bytes(self):
        codes = []
        for builtin, custom in self.codes:
            fields = {0: ("b", min(builtin, 127)), 2: ("i", 1), 3: ("i", builtin)}
            if custom is not None:
                fields[1] = ("T", String(custom))
            codes.append(Table(fields))
        tensors = [Table({0: ("T", Vector("i", shape)), 1: ("b", code), 2: ("I", buffer), 3: ("T", String(name))})
                   for shape, code, buffer, name in self.tensors]
        buffers = [Table({0: ("T", Bytes(data))}) if data else Table({}) for data in self.buffers]
        graph = Table({0: ("T", Tables(tensors)), 1: ("T", Vector("i", self.inputs)),
                       2: ("T", Vector("i", self.outputs)), 3: ("T", Tables(self.ops)), 4: ("T", String("main"))})
        model = Table({0: ("I", 3), 1: ("T", Tables(codes)), 2: ("T", Tables([graph])),
                       3: ("T", String("made by the tests")), 4: ("T", Tables(buffers))})
        return serialise(model)

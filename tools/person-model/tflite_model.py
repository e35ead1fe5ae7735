"""Reads a TFLite network (a flatbuffer) into plain Python objects.

Only the part of the schema the person networks use is read: the model with its operator codes,
first subgraph and buffers; tensors; operators with the options tables of the ops we map. Every
offset is checked against the file, so a damaged or hostile file gives a ModelError, never an
exception from deep inside or a read outside the bytes.
"""

import math
import struct
from dataclasses import dataclass, field

import numpy as np


class ModelError(Exception):
    """A network we cannot read or do not map; the message says which and why."""


# Builtin operator codes and the names we use for them.
BUILTIN_NAMES = {
    0: "ADD",
    1: "AVERAGE_POOL_2D",
    3: "CONV_2D",
    4: "DEPTHWISE_CONV_2D",
    6: "DEQUANTIZE",
    14: "LOGISTIC",
    18: "MUL",
    19: "RELU",
    23: "RESIZE_BILINEAR",
    32: "CUSTOM",
    40: "MEAN",
    117: "HARD_SWISH",
}

TRANSPOSE_CONV_BIAS = "Convolution2DTransposeBias"

# Tensor element types: code -> (name, NumPy type).
TENSOR_TYPES = {
    0: ("FLOAT32", np.dtype("<f4")),
    1: ("FLOAT16", np.dtype("<f2")),
    2: ("INT32", np.dtype("<i4")),
    3: ("UINT8", np.dtype("u1")),
    4: ("INT64", np.dtype("<i8")),
    9: ("INT8", np.dtype("i1")),
}

PADDING_NAMES = {0: "SAME", 1: "VALID"}
ACTIVATION_NAMES = {0: "NONE", 1: "RELU", 2: "RELU_N1_TO_1", 3: "RELU6", 4: "TANH", 5: "SIGN_BIT"}

# Options tables by union type: (union type, table name, [(field name, kind, default)]), fields in
# schema order. Kinds: b = int8, i = int32, ? = bool.
_OPTIONS = {
    "CONV_2D": (1, "Conv2DOptions", [("padding", "b", 0), ("stride_w", "i", 0), ("stride_h", "i", 0),
                                      ("fused_activation_function", "b", 0),
                                      ("dilation_w_factor", "i", 1), ("dilation_h_factor", "i", 1)]),
    "DEPTHWISE_CONV_2D": (2, "DepthwiseConv2DOptions",
                          [("padding", "b", 0), ("stride_w", "i", 0), ("stride_h", "i", 0),
                           ("depth_multiplier", "i", 0), ("fused_activation_function", "b", 0),
                           ("dilation_w_factor", "i", 1), ("dilation_h_factor", "i", 1)]),
    "AVERAGE_POOL_2D": (5, "Pool2DOptions", [("padding", "b", 0), ("stride_w", "i", 0), ("stride_h", "i", 0),
                                             ("filter_width", "i", 0), ("filter_height", "i", 0),
                                             ("fused_activation_function", "b", 0)]),
    "ADD": (11, "AddOptions", [("fused_activation_function", "b", 0), ("pot_scale_int16", "?", True)]),
    "RESIZE_BILINEAR": (15, "ResizeBilinearOptions", [("new_height", "i", 0), ("new_width", "i", 0),
                                                      ("align_corners", "?", False),
                                                      ("half_pixel_centers", "?", False)]),
    "MUL": (21, "MulOptions", [("fused_activation_function", "b", 0)]),
    "MEAN": (27, "ReducerOptions", [("keep_dims", "?", False)]),
    "DEQUANTIZE": (38, "DequantizeOptions", []),
    "HARD_SWISH": (91, "HardSwishOptions", []),
    "LOGISTIC": (None, None, []),
    "RELU": (None, None, []),
}


class _Buffer:
    """Checked little-endian reads of a flatbuffer."""

    def __init__(self, data):
        self.data = bytes(data)

    def _need(self, pos, size, what):
        if pos < 0 or size < 0 or pos + size > len(self.data):
            raise ModelError(f"damaged network file: {what} at byte {pos} runs past the end ({len(self.data)} bytes)")

    def scalar(self, pos, fmt, what):
        size = struct.calcsize("<" + fmt)
        self._need(pos, size, what)
        return struct.unpack_from("<" + fmt, self.data, pos)[0]

    def table(self, pos, what):
        self._need(pos, 4, what)
        vtable = pos - self.scalar(pos, "i", what)
        vsize = self.scalar(vtable, "H", what + " vtable")
        if vsize < 4 or vsize % 2:
            raise ModelError(f"damaged network file: {what} has a vtable of {vsize} bytes")
        self._need(vtable, vsize, what + " vtable")
        return _Table(self, pos, vtable, vsize, what)


class _Table:
    def __init__(self, buf, pos, vtable, vsize, what):
        self.buf, self.pos, self.vtable, self.vsize, self.what = buf, pos, vtable, vsize, what

    def _field(self, index):
        entry = 4 + 2 * index
        if entry + 2 > self.vsize:
            return 0
        return self.buf.scalar(self.vtable + entry, "H", self.what)

    def has(self, index):
        return self._field(index) != 0

    def scalar(self, index, fmt, default):
        off = self._field(index)
        if not off:
            return default
        return self.buf.scalar(self.pos + off, fmt, f"{self.what} field {index}")

    def _target(self, index):
        off = self._field(index)
        if not off:
            return None
        at = self.pos + off
        return at + self.buf.scalar(at, "I", f"{self.what} field {index}")

    def table(self, index, what):
        at = self._target(index)
        return None if at is None else self.buf.table(at, what)

    def _vector(self, index, elem_size, what):
        at = self._target(index)
        if at is None:
            return None, 0
        count = self.buf.scalar(at, "I", what)
        self.buf._need(at + 4, count * elem_size, what)
        return at + 4, count

    def bytes(self, index, what):
        at, count = self._vector(index, 1, what)
        return None if at is None else self.buf.data[at:at + count]

    def ints(self, index, what):
        at, count = self._vector(index, 4, what)
        return None if at is None else list(struct.unpack_from(f"<{count}i", self.buf.data, at))

    def string(self, index, what):
        raw = self.bytes(index, what)
        if raw is None:
            return None
        try:
            return raw.decode("utf-8")
        except UnicodeDecodeError:
            raise ModelError(f"damaged network file: {what} is not UTF-8") from None

    def tables(self, index, what):
        at, count = self._vector(index, 4, what)
        if at is None:
            return []
        result = []
        for i in range(count):
            p = at + 4 * i
            result.append(self.buf.table(p + self.buf.scalar(p, "I", what), f"{what} {i}"))
        return result


@dataclass
class Tensor:
    index: int
    name: str
    shape: tuple
    type_name: str
    dtype: object
    data: object = None  # NumPy array of the constant's values, or None


@dataclass
class Operator:
    index: int
    kind: str  # builtin name, or the custom code of a CUSTOM op
    inputs: list
    outputs: list
    options: dict = field(default_factory=dict)


@dataclass
class Network:
    tensors: list
    operators: list
    inputs: list
    outputs: list
    description: str = ""

    def input_tensor(self):
        return self.tensors[self.inputs[0]]

    def output_tensor(self):
        return self.tensors[self.outputs[0]]


def _read_options(kind, table, op_index):
    spec = _OPTIONS.get(kind)
    if spec is None:
        raise ModelError(f"operator {op_index}: {kind} is not mapped")
    union_type, table_name, fields = spec
    found = table.scalar(3, "B", 0)
    options = {}
    if found == 0:
        # Only ops whose options are all empty may leave them out.
        if fields:
            raise ModelError(f"operator {op_index}: {kind} has no {table_name}")
        return options
    if found != union_type:
        raise ModelError(f"operator {op_index}: {kind} carries options of union type {found}, not {table_name}")
    opt = table.table(4, f"operator {op_index} {table_name}")
    if opt is None:
        raise ModelError(f"operator {op_index}: {kind} names {table_name} but holds none")
    fmt = {"b": "b", "i": "i", "?": "B"}
    for number, (name, kind_code, default) in enumerate(fields):
        value = opt.scalar(number, fmt[kind_code], default)
        options[name] = bool(value) if kind_code == "?" else value
    # A field past those we know means a newer option we would silently ignore.
    for number in range(len(fields), (opt.vsize - 4) // 2):
        if opt.has(number):
            raise ModelError(f"operator {op_index}: {table_name} field {number} is not mapped")
    return options


def _read_custom_options(kind, table, op_index):
    if kind != TRANSPOSE_CONV_BIAS:
        raise ModelError(f"operator {op_index}: custom operator {kind!r} is not mapped")
    raw = table.bytes(5, f"operator {op_index} custom options")
    # The op reads a plain C structure: padding (1 = SAME, 2 = VALID), stride width, stride height.
    if raw is None or len(raw) < 12:
        raise ModelError(f"operator {op_index}: {kind} needs 12 bytes of options")
    padding, stride_w, stride_h = struct.unpack_from("<3i", raw)
    names = {1: "SAME", 2: "VALID"}
    if padding not in names:
        raise ModelError(f"operator {op_index}: {kind} padding {padding} is not mapped")
    if any(raw[12:]):
        raise ModelError(f"operator {op_index}: {kind} options past the strides are not mapped")
    return {"padding": names[padding], "stride_w": stride_w, "stride_h": stride_h}


def read_network(data):
    """Parses TFLite bytes into a Network; raises ModelError on anything it cannot read."""
    buf = _Buffer(data)
    buf._need(0, 8, "root")
    if buf.data[4:8] != b"TFL3":
        raise ModelError("not a TFLite network (no TFL3 identifier)")
    model = buf.table(buf.scalar(0, "I", "root"), "model")
    version = model.scalar(0, "I", 0)
    if version != 3:
        raise ModelError(f"TFLite schema version {version} is not read (3 is)")

    codes = []
    for i, code in enumerate(model.tables(1, "operator code")):
        deprecated = code.scalar(0, "b", 0)
        builtin = code.scalar(3, "i", 0)
        number = max(deprecated, builtin)
        if number == 32:
            custom = code.string(1, f"operator code {i} custom code")
            codes.append(("CUSTOM", custom or ""))
        else:
            codes.append((BUILTIN_NAMES.get(number, f"builtin operator {number}"), None))

    buffers = []
    for i, b in enumerate(model.tables(4, "buffer")):
        if b.scalar(1, "Q", 0) or b.scalar(2, "Q", 0):
            raise ModelError(f"buffer {i} is stored outside the flatbuffer, which is not read")
        buffers.append(b.bytes(0, f"buffer {i} data"))

    subgraphs = model.tables(2, "subgraph")
    if len(subgraphs) != 1:
        raise ModelError(f"the network has {len(subgraphs)} subgraphs; one is read")
    graph = subgraphs[0]

    tensors = []
    for i, t in enumerate(graph.tables(0, "tensor")):
        type_code = t.scalar(1, "b", 0)
        if type_code not in TENSOR_TYPES:
            raise ModelError(f"tensor {i}: element type {type_code} is not mapped")
        type_name, dtype = TENSOR_TYPES[type_code]
        shape = tuple(t.ints(0, f"tensor {i} shape") or ())
        if any(d < 0 for d in shape):
            raise ModelError(f"tensor {i}: shape {shape} is not fixed")
        q = t.table(4, f"tensor {i} quantization")
        if q is not None and (q.ints(2, f"tensor {i} scales") or q.has(5)):
            raise ModelError(f"tensor {i}: quantised tensors are not mapped")
        if t.has(6):
            raise ModelError(f"tensor {i}: sparse tensors are not mapped")
        name = t.string(3, f"tensor {i} name") or f"tensor{i}"
        tensor = Tensor(i, name, shape, type_name, dtype)
        number = t.scalar(2, "I", 0)
        if number >= len(buffers):
            raise ModelError(f"tensor {i}: buffer {number} does not exist")
        raw = buffers[number]
        if number and raw:
            count = math.prod(shape)
            if len(raw) != count * dtype.itemsize:
                raise ModelError(f"tensor {i}: {len(raw)} bytes of data for shape {shape} of {type_name}")
            tensor.data = np.frombuffer(raw, dtype=dtype).reshape(shape).copy()
        tensors.append(tensor)

    def indices(values, what):
        values = values or []
        for v in values:
            if v != -1 and not 0 <= v < len(tensors):
                raise ModelError(f"{what} names tensor {v}, which does not exist")
        return values

    operators = []
    for i, op in enumerate(graph.tables(3, "operator")):
        number = op.scalar(0, "I", 0)
        if number >= len(codes):
            raise ModelError(f"operator {i}: operator code {number} does not exist")
        kind, custom = codes[number]
        if kind == "CUSTOM":
            kind = custom
            options = _read_custom_options(kind, op, i)
        else:
            options = _read_options(kind, op, i)
        inputs = indices(op.ints(1, f"operator {i} inputs"), f"operator {i}")
        outputs = indices(op.ints(2, f"operator {i} outputs"), f"operator {i}")
        if len(outputs) != 1 or outputs[0] == -1:
            raise ModelError(f"operator {i}: {kind} has {len(outputs)} outputs; one is mapped")
        if op.has(6) or op.has(7) or op.has(8):
            raise ModelError(f"operator {i}: {kind} has variable inputs or intermediates, which are not mapped")
        operators.append(Operator(i, kind, inputs, outputs, options))

    inputs = indices(graph.ints(1, "graph inputs"), "the graph")
    outputs = indices(graph.ints(2, "graph outputs"), "the graph")
    if len(inputs) != 1 or len(outputs) != 1:
        raise ModelError(f"the network has {len(inputs)} inputs and {len(outputs)} outputs; one of each is mapped")
    description = model.string(3, "description") or ""
    return Network(tensors, operators, inputs, outputs, description)


def read_network_file(path):
    with open(path, "rb") as f:
        return read_network(f.read())

"""Turns a parsed TFLite network into an ONNX model that OpenCV 4.6's dnn module loads.

NHWC becomes NCHW: input 1 x 3 x H x W, output 1 x 1 x H x W. Float16 weights behind DEQUANTIZE
are folded into float32 initialisers. Only the ops and options below are mapped; anything else is
refused with a ModelError. The result depends on nothing but the network: fixed names, producer
and versions, no time stamps, so the same network always gives the same bytes.

What OpenCV 4.6 loads decides some forms: SAME padding is written as auto_pad SAME_UPPER (it
refuses the uneven explicit pads of SAME at stride 2); hard-swish is x * HardSigmoid(x) (it takes
only the one-input Clip); both global average forms become GlobalAveragePool; the half-pixel
bilinear resize names its output size.
"""

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

from tflite_model import ACTIVATION_NAMES, PADDING_NAMES, TRANSPOSE_CONV_BIAS, ModelError

OPSET = 13
IR_VERSION = 7
PRODUCER = "lumora-person-model"
PRODUCER_VERSION = "1"
INPUT_NAME = "input"
OUTPUT_NAME = "output"


class _Builder:
    def __init__(self, network, graph_name):
        self.net = network
        self.graph_name = graph_name
        self.nodes = []
        self.initializers = []
        self.constants = {}  # tensor index -> float32 / int32 array (NHWC as stored)
        self.produced = {network.inputs[0]}
        self.counter = 0

    # Names ---------------------------------------------------------------------------------
    def name(self, index):
        if index == self.net.inputs[0]:
            return INPUT_NAME
        if index == self.net.outputs[0]:
            return OUTPUT_NAME
        return f"t{index}"

    def fresh(self, base):
        self.counter += 1
        return f"{base}_{self.counter}"

    def node(self, op_type, inputs, outputs, where, **attrs):
        self.nodes.append(helper.make_node(op_type, inputs, outputs, name=f"{where}_{len(self.nodes)}", **attrs))

    def initializer(self, array, name):
        self.initializers.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    # Tensors -------------------------------------------------------------------------------
    def constant(self, op, i, what):
        if i >= len(op.inputs) or op.inputs[i] < 0:
            raise ModelError(f"operator {op.index} ({op.kind}): {what} is missing")
        index = op.inputs[i]
        if index in self.constants:
            return self.constants[index]
        tensor = self.net.tensors[index]
        if tensor.data is None:
            raise ModelError(f"operator {op.index} ({op.kind}): {what} (tensor {index}) is not a constant")
        if tensor.type_name == "FLOAT32":
            return tensor.data.astype(np.float32)
        if tensor.type_name == "INT32":
            return tensor.data.astype(np.int32)
        raise ModelError(f"operator {op.index} ({op.kind}): {what} of type {tensor.type_name} is not mapped")

    def float_constant(self, op, i, what):
        value = self.constant(op, i, what)
        if value.dtype != np.float32:
            raise ModelError(f"operator {op.index} ({op.kind}): {what} is not float")
        return value

    def activation(self, op, i):
        """The ONNX name of a 4-D float activation input, checked to be made already."""
        if i >= len(op.inputs) or op.inputs[i] < 0:
            raise ModelError(f"operator {op.index} ({op.kind}): input {i} is missing")
        index = op.inputs[i]
        tensor = self.net.tensors[index]
        if index in self.constants or tensor.data is not None:
            raise ModelError(f"operator {op.index} ({op.kind}): constant input {i} is not mapped")
        if index not in self.produced:
            raise ModelError(f"operator {op.index} ({op.kind}): input tensor {index} is used before it is made")
        self.check_activation(tensor, op)
        return self.name(index)

    def check_activation(self, tensor, op):
        if tensor.type_name != "FLOAT32" or len(tensor.shape) != 4 or tensor.shape[0] != 1:
            raise ModelError(f"operator {op.index} ({op.kind}): tensor {tensor.index} is {tensor.type_name} "
                             f"{tensor.shape}; only 1 x H x W x C floats are mapped")

    def output(self, op):
        index = op.outputs[0]
        tensor = self.net.tensors[index]
        if index in self.produced or index in self.constants or tensor.data is not None:
            raise ModelError(f"operator {op.index} ({op.kind}): tensor {index} is made twice")
        self.check_activation(tensor, op)
        self.produced.add(index)
        return index, self.name(index), tensor.shape

    def fused(self, op, result, final):
        """Emits the op's fused activation from result into final (or renames)."""
        code = op.options.get("fused_activation_function", 0)
        name = ACTIVATION_NAMES.get(code, str(code))
        where = f"op{op.index}"
        if name == "NONE":
            return result
        if name == "RELU":
            self.node("Relu", [result], [final], where)
            return final
        raise ModelError(f"operator {op.index} ({op.kind}): fused activation {name} is not mapped")

    def target(self, op, final):
        """Where an op writes before its fused activation."""
        code = op.options.get("fused_activation_function", 0)
        return final if ACTIVATION_NAMES.get(code) == "NONE" else self.fresh(final + "_raw")


def _expect(op, got, want, what="output shape"):
    if tuple(got) != tuple(want):
        raise ModelError(f"operator {op.index} ({op.kind}): {what} {tuple(got)} where {tuple(want)} follows")


def _conv_size(op, size, kernel, stride):
    padding = PADDING_NAMES.get(op.options["padding"])
    if stride < 1:
        raise ModelError(f"operator {op.index} ({op.kind}): stride {stride} is not mapped")
    if padding == "SAME":
        return (size + stride - 1) // stride, "SAME_UPPER"
    if padding == "VALID":
        if size < kernel:
            raise ModelError(f"operator {op.index} ({op.kind}): the kernel is larger than the input")
        return (size - kernel + stride) // stride, "VALID"
    raise ModelError(f"operator {op.index} ({op.kind}): padding {op.options['padding']} is not mapped")


def _map_conv(b, op, depthwise):
    x = b.activation(op, 0)
    _, h, w, cin = b.net.tensors[op.inputs[0]].shape
    weights = b.float_constant(op, 1, "the kernel")
    bias = b.float_constant(op, 2, "the bias") if len(op.inputs) > 2 and op.inputs[2] >= 0 else None
    o = op.options
    if o["dilation_h_factor"] != 1 or o["dilation_w_factor"] != 1:
        raise ModelError(f"operator {op.index} ({op.kind}): dilation is not mapped")
    if weights.ndim != 4:
        raise ModelError(f"operator {op.index} ({op.kind}): kernel shape {weights.shape} is not mapped")
    if depthwise:
        one, kh, kw, cout = weights.shape
        if one != 1 or cout % cin:
            raise ModelError(f"operator {op.index} ({op.kind}): kernel {weights.shape} for {cin} input channels")
        if o["depth_multiplier"] not in (0, cout // cin):
            raise ModelError(f"operator {op.index} ({op.kind}): depth multiplier {o['depth_multiplier']} "
                             f"for {cin} -> {cout} channels")
        group = cin
        kernel = weights.transpose(3, 0, 1, 2)  # 1 H W O -> O 1 H W
    else:
        cout, kh, kw, kin = weights.shape
        if kin != cin:
            raise ModelError(f"operator {op.index} ({op.kind}): kernel {weights.shape} for {cin} input channels")
        group = 1
        kernel = weights.transpose(0, 3, 1, 2)  # O H W I -> O I H W
    if bias is not None and bias.shape != (cout,):
        raise ModelError(f"operator {op.index} ({op.kind}): bias {bias.shape} for {cout} channels")
    oh, pad = _conv_size(op, h, kh, o["stride_h"])
    ow, _ = _conv_size(op, w, kw, o["stride_w"])
    index, final, shape = b.output(op)
    _expect(op, shape, (1, oh, ow, cout))
    inputs = [x, b.initializer(kernel, f"op{op.index}_kernel")]
    if bias is not None:
        inputs.append(b.initializer(bias, f"op{op.index}_bias"))
    raw = b.target(op, final)
    b.node("Conv", inputs, [raw], f"op{op.index}", kernel_shape=[kh, kw], strides=[o["stride_h"], o["stride_w"]],
           dilations=[1, 1], group=group, auto_pad=pad)
    b.fused(op, raw, final)


def _map_transpose_conv(b, op):
    x = b.activation(op, 0)
    _, h, w, cin = b.net.tensors[op.inputs[0]].shape
    weights = b.float_constant(op, 1, "the kernel")
    bias = b.float_constant(op, 2, "the bias")
    if weights.ndim != 4 or weights.shape[3] != cin:
        raise ModelError(f"operator {op.index} ({op.kind}): kernel {weights.shape} for {cin} input channels")
    cout, kh, kw, _ = weights.shape
    if bias.shape != (cout,):
        raise ModelError(f"operator {op.index} ({op.kind}): bias {bias.shape} for {cout} channels")
    o = op.options
    sh, sw = o["stride_h"], o["stride_w"]
    if sh < 1 or sw < 1:
        raise ModelError(f"operator {op.index} ({op.kind}): stride {sh}x{sw} is not mapped")
    if o["padding"] == "SAME" and (kh - (h - 1) % sh - 1 > 0 or kw - (w - 1) % sw - 1 > 0):
        # The op then crops its output, which ConvTranspose would do on other sides.
        raise ModelError(f"operator {op.index} ({op.kind}): SAME padding that crops the output is not mapped")
    index, final, shape = b.output(op)
    _expect(op, shape, (1, sh * (h - 1) + kh, sw * (w - 1) + kw, cout))
    kernel = weights.transpose(3, 0, 1, 2)  # O H W I -> I O H W
    b.node("ConvTranspose", [x, b.initializer(kernel, f"op{op.index}_kernel"),
                             b.initializer(bias, f"op{op.index}_bias")], [final], f"op{op.index}",
           kernel_shape=[kh, kw], strides=[sh, sw], dilations=[1, 1], group=1, pads=[0, 0, 0, 0])


def _nchw_operand(b, op, i):
    """An ADD or MUL operand: an activation, or a constant reshaped to broadcast the same way."""
    index = op.inputs[i] if i < len(op.inputs) else -1
    if index >= 0 and index not in b.constants and b.net.tensors[index].data is None:
        return b.activation(op, i), b.net.tensors[index].shape, False
    value = b.float_constant(op, i, f"operand {i}")
    if value.ndim == 0:
        array, nhwc = value, ()
    elif value.ndim == 1:
        array, nhwc = value.reshape(1, -1, 1, 1), (1, 1, 1, value.shape[0])
    elif value.ndim == 4 and value.shape[0] == 1:
        array, nhwc = value.transpose(0, 3, 1, 2), value.shape
    else:
        raise ModelError(f"operator {op.index} ({op.kind}): constant operand of shape {value.shape} is not mapped")
    return b.initializer(array, f"op{op.index}_operand{i}"), nhwc, True


def _map_binary(b, op, op_type):
    if len(op.inputs) != 2:
        raise ModelError(f"operator {op.index} ({op.kind}): {len(op.inputs)} inputs")
    first, first_shape, first_constant = _nchw_operand(b, op, 0)
    second, second_shape, second_constant = _nchw_operand(b, op, 1)
    if first_constant and second_constant:
        raise ModelError(f"operator {op.index} ({op.kind}): two constant operands are not mapped")
    try:
        broadcast = np.broadcast_shapes(first_shape, second_shape)
    except ValueError:
        raise ModelError(f"operator {op.index} ({op.kind}): shapes {first_shape} and {second_shape} "
                         "do not broadcast") from None
    index, final, shape = b.output(op)
    _expect(op, shape, broadcast)
    raw = b.target(op, final)
    b.node(op_type, [first, second], [raw], f"op{op.index}")
    b.fused(op, raw, final)


def _map_global_average(b, op):
    x = b.activation(op, 0)
    _, h, w, c = b.net.tensors[op.inputs[0]].shape
    o = op.options
    if op.kind == "AVERAGE_POOL_2D":
        if (o["filter_height"], o["filter_width"]) != (h, w):
            raise ModelError(f"operator {op.index} ({op.kind}): a {o['filter_height']}x{o['filter_width']} "
                             f"window over {h}x{w} is not mapped (only the whole input is)")
        if PADDING_NAMES.get(o["padding"]) is None or o["stride_h"] < 1 or o["stride_w"] < 1:
            raise ModelError(f"operator {op.index} ({op.kind}): padding or stride is not mapped")
    else:
        if len(op.inputs) != 2:
            raise ModelError(f"operator {op.index} ({op.kind}): {len(op.inputs)} inputs")
        axes = b.constant(op, 1, "the axes")
        if axes.dtype != np.int32 or sorted({int(a) % 4 for a in np.ravel(axes)}) != [1, 2] or axes.size != 2:
            raise ModelError(f"operator {op.index} ({op.kind}): a mean over axes {np.ravel(axes).tolist()} "
                             "is not mapped (only height and width are)")
        if not o["keep_dims"]:
            raise ModelError(f"operator {op.index} ({op.kind}): a mean without keep_dims is not mapped")
    index, final, shape = b.output(op)
    _expect(op, shape, (1, 1, 1, c))
    raw = b.target(op, final)
    b.node("GlobalAveragePool", [x], [raw], f"op{op.index}")
    b.fused(op, raw, final)


def _map_resize(b, op):
    x = b.activation(op, 0)
    _, h, w, c = b.net.tensors[op.inputs[0]].shape
    size = b.constant(op, 1, "the size")
    if size.dtype != np.int32 or size.shape != (2,):
        raise ModelError(f"operator {op.index} ({op.kind}): size {size.tolist()} is not mapped")
    o = op.options
    if o["align_corners"] or not o["half_pixel_centers"]:
        raise ModelError(f"operator {op.index} ({op.kind}): only half-pixel centres without align_corners are mapped")
    new_h, new_w = int(size[0]), int(size[1])
    if new_h < 1 or new_w < 1:
        raise ModelError(f"operator {op.index} ({op.kind}): size {new_h}x{new_w}")
    index, final, shape = b.output(op)
    _expect(op, shape, (1, new_h, new_w, c))
    roi = b.initializer(np.zeros((0,), np.float32), f"op{op.index}_roi")
    scales = b.initializer(np.zeros((0,), np.float32), f"op{op.index}_scales")
    sizes = b.initializer(np.array([1, c, new_h, new_w], np.int64), f"op{op.index}_sizes")
    b.node("Resize", [x, roi, scales, sizes], [final], f"op{op.index}", mode="linear",
           coordinate_transformation_mode="half_pixel")


def _map_unary(b, op):
    if len(op.inputs) != 1:
        raise ModelError(f"operator {op.index} ({op.kind}): {len(op.inputs)} inputs")
    x = b.activation(op, 0)
    in_shape = b.net.tensors[op.inputs[0]].shape
    index, final, shape = b.output(op)
    _expect(op, shape, in_shape)
    where = f"op{op.index}"
    if op.kind == "LOGISTIC":
        b.node("Sigmoid", [x], [final], where)
    elif op.kind == "RELU":
        b.node("Relu", [x], [final], where)
    else:  # HARD_SWISH: x * relu6(x + 3) / 6
        gate = b.fresh(final + "_gate")
        b.node("HardSigmoid", [x], [gate], where, alpha=1.0 / 6.0, beta=0.5)
        b.node("Mul", [x, gate], [final], where)


def _fold_dequantize(b, op):
    if len(op.inputs) != 1:
        raise ModelError(f"operator {op.index} ({op.kind}): {len(op.inputs)} inputs")
    source = b.net.tensors[op.inputs[0]]
    target = b.net.tensors[op.outputs[0]]
    if source.data is None or source.type_name != "FLOAT16":
        raise ModelError(f"operator {op.index} ({op.kind}): only constant float16 inputs are folded")
    if target.type_name != "FLOAT32" or target.shape != source.shape:
        raise ModelError(f"operator {op.index} ({op.kind}): output {target.type_name} {target.shape}")
    if op.outputs[0] in b.constants or op.outputs[0] in b.produced or target.data is not None:
        raise ModelError(f"operator {op.index} ({op.kind}): tensor {op.outputs[0]} is made twice")
    b.constants[op.outputs[0]] = source.data.astype(np.float32)


def convert(network, graph_name):
    """The ONNX model of network; raises ModelError for anything not mapped."""
    net = network
    b = _Builder(net, graph_name)
    for op in net.operators:
        if op.kind == "DEQUANTIZE":
            _fold_dequantize(b, op)
        elif op.kind in ("CONV_2D", "DEPTHWISE_CONV_2D"):
            _map_conv(b, op, op.kind == "DEPTHWISE_CONV_2D")
        elif op.kind == "ADD":
            _map_binary(b, op, "Add")
        elif op.kind == "MUL":
            _map_binary(b, op, "Mul")
        elif op.kind in ("AVERAGE_POOL_2D", "MEAN"):
            _map_global_average(b, op)
        elif op.kind == "RESIZE_BILINEAR":
            _map_resize(b, op)
        elif op.kind in ("LOGISTIC", "RELU", "HARD_SWISH"):
            _map_unary(b, op)
        elif op.kind == TRANSPOSE_CONV_BIAS:
            _map_transpose_conv(b, op)
        else:
            raise ModelError(f"operator {op.index}: {op.kind} is not mapped")
    if net.outputs[0] not in b.produced or net.outputs[0] == net.inputs[0]:
        raise ModelError("no operator makes the network's output")
    # Checked after the ops, so that a network with an op we do not map is refused naming it.
    source = net.input_tensor()
    result = net.output_tensor()
    if source.type_name != "FLOAT32" or len(source.shape) != 4 or source.shape[0] != 1 or source.shape[3] != 3:
        raise ModelError(f"the network input is {source.type_name} {source.shape}; 1 x H x W x 3 floats are mapped")
    if result.type_name != "FLOAT32" or len(result.shape) != 4 or result.shape[0] != 1 or result.shape[3] != 1:
        raise ModelError(f"the network output is {result.type_name} {result.shape}; 1 x H x W x 1 floats are mapped")

    _, h, w, _ = source.shape
    _, oh, ow, _ = result.shape
    graph = helper.make_graph(
        b.nodes, graph_name,
        [helper.make_tensor_value_info(INPUT_NAME, TensorProto.FLOAT, [1, 3, h, w])],
        [helper.make_tensor_value_info(OUTPUT_NAME, TensorProto.FLOAT, [1, 1, oh, ow])],
        initializer=b.initializers)
    model = helper.make_model(graph, producer_name=PRODUCER, producer_version=PRODUCER_VERSION,
                              opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = IR_VERSION
    try:
        onnx.checker.check_model(model)
    except onnx.checker.ValidationError as e:
        raise ModelError(f"the converted network does not check: {e}") from None
    return model


def convert_to_bytes(network, graph_name):
    return convert(network, graph_name).SerializeToString(deterministic=True)

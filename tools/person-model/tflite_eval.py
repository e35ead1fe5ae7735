"""Runs a parsed TFLite network in NumPy, NHWC, in double precision.

This follows the TFLite kernels' own arithmetic (and the transposed convolution of the custom op as
its kernel computes it), written without reference to ONNX, so that it can judge what the converter
makes. It is slow and meant for tests and reference masks, not frames.
"""

import numpy as np

from tflite_model import ACTIVATION_NAMES, PADDING_NAMES, TRANSPOSE_CONV_BIAS, ModelError


def _activation(x, code, where):
    name = ACTIVATION_NAMES.get(code)
    if name == "NONE":
        return x
    if name == "RELU":
        return np.maximum(x, 0.0)
    if name == "RELU6":
        return np.clip(x, 0.0, 6.0)
    if name == "RELU_N1_TO_1":
        return np.clip(x, -1.0, 1.0)
    if name == "TANH":
        return np.tanh(x)
    raise ModelError(f"{where}: fused activation {code} is not evaluated")


def _padding(size, kernel, stride, dilation, padding, where):
    """Output size and the padding before, as TFLite computes them."""
    if stride < 1 or dilation < 1 or kernel < 1:
        raise ModelError(f"{where}: stride {stride}, dilation {dilation} or kernel {kernel} out of range")
    effective = (kernel - 1) * dilation + 1
    name = PADDING_NAMES.get(padding)
    if name == "SAME":
        out = (size + stride - 1) // stride
        total = max((out - 1) * stride + effective - size, 0)
        return out, total // 2
    if name == "VALID":
        out = (size - effective + stride) // stride
        return out, 0
    raise ModelError(f"{where}: padding {padding} is not evaluated")


def _windows(x, kh, kw, opts, where):
    """Padded input and, per kernel tap, the slice of it each output position reads."""
    _, h, w, _ = x.shape
    sh, sw = opts["stride_h"], opts["stride_w"]
    dh, dw = opts.get("dilation_h_factor", 1), opts.get("dilation_w_factor", 1)
    oh, top = _padding(h, kh, sh, dh, opts["padding"], where)
    ow, left = _padding(w, kw, sw, dw, opts["padding"], where)
    if oh < 1 or ow < 1:
        raise ModelError(f"{where}: the kernel does not fit the input")
    bottom = max((oh - 1) * sh + (kh - 1) * dh + 1 - h - top, 0)
    right = max((ow - 1) * sw + (kw - 1) * dw + 1 - w - left, 0)
    xp = np.pad(x, ((0, 0), (top, bottom), (left, right), (0, 0)))

    def tap(ky, kx):
        y0, x0 = ky * dh, kx * dw
        return xp[:, y0:y0 + (oh - 1) * sh + 1:sh, x0:x0 + (ow - 1) * sw + 1:sw, :]

    return tap, oh, ow


def conv_2d(x, weights, bias, opts, where="CONV_2D"):
    cout, kh, kw, cin = weights.shape
    if x.shape[3] != cin:
        raise ModelError(f"{where}: {x.shape[3]} input channels for a kernel of {cin}")
    tap, oh, ow = _windows(x, kh, kw, opts, where)
    out = np.zeros((x.shape[0], oh, ow, cout))
    for ky in range(kh):
        for kx in range(kw):
            out += np.tensordot(tap(ky, kx), weights[:, ky, kx, :], axes=([3], [1]))
    if bias is not None:
        out += bias
    return _activation(out, opts["fused_activation_function"], where)


def depthwise_conv_2d(x, weights, bias, opts, where="DEPTHWISE_CONV_2D"):
    _, kh, kw, cout = weights.shape
    cin = x.shape[3]
    if cout % cin:
        raise ModelError(f"{where}: {cout} output channels from {cin} inputs")
    multiplier = cout // cin
    if opts["depth_multiplier"] not in (0, multiplier):
        raise ModelError(f"{where}: depth multiplier {opts['depth_multiplier']} for {cin} -> {cout} channels")
    # Output channel c * multiplier + m reads input channel c.
    x = np.repeat(x, multiplier, axis=3)
    tap, oh, ow = _windows(x, kh, kw, opts, where)
    out = np.zeros((x.shape[0], oh, ow, cout))
    for ky in range(kh):
        for kx in range(kw):
            out += tap(ky, kx) * weights[0, ky, kx, :]
    if bias is not None:
        out += bias
    return _activation(out, opts["fused_activation_function"], where)


def average_pool_2d(x, opts, where="AVERAGE_POOL_2D"):
    kh, kw = opts["filter_height"], opts["filter_width"]
    # Padded cells do not count towards the average.
    tap, oh, ow = _windows(x, kh, kw, opts, where)
    ones = np.ones(x.shape[:3] + (1,))
    count_tap, _, _ = _windows(ones, kh, kw, opts, where)
    total = np.zeros((x.shape[0], oh, ow, x.shape[3]))
    count = np.zeros((x.shape[0], oh, ow, 1))
    for ky in range(kh):
        for kx in range(kw):
            total += tap(ky, kx)
            count += count_tap(ky, kx)
    return _activation(total / count, opts["fused_activation_function"], where)


def resize_bilinear(x, new_h, new_w, opts, where="RESIZE_BILINEAR"):
    align, half = opts["align_corners"], opts["half_pixel_centers"]
    if align and half:
        raise ModelError(f"{where}: align_corners and half_pixel_centers together")

    def axis(out_size, in_size):
        if align and out_size > 1:
            scale = (in_size - 1) / (out_size - 1)
        else:
            scale = in_size / out_size
        pos = np.arange(out_size, dtype=np.float64)
        src = (pos + 0.5) * scale - 0.5 if half else pos * scale
        low = np.floor(src)
        lower = np.maximum(low, 0).astype(np.int64)
        upper = np.minimum(np.ceil(src), in_size - 1).astype(np.int64)
        # The weights are taken from the clamped lower index, as the kernel does.
        frac = src - lower
        return lower, upper, frac

    y0, y1, fy = axis(new_h, x.shape[1])
    x0, x1, fx = axis(new_w, x.shape[2])
    fy = fy[None, :, None, None]
    fx = fx[None, None, :, None]
    top = x[:, y0][:, :, x0] * (1 - fx) + x[:, y0][:, :, x1] * fx
    bottom = x[:, y1][:, :, x0] * (1 - fx) + x[:, y1][:, :, x1] * fx
    return top * (1 - fy) + bottom * fy


def transpose_conv_bias(x, weights, bias, opts, where=TRANSPOSE_CONV_BIAS):
    """The custom op: output = bias, then each input pixel spreads input x kernel over its window."""
    cout, kh, kw, cin = weights.shape
    if x.shape[3] != cin:
        raise ModelError(f"{where}: {x.shape[3]} input channels for a kernel of {cin}")
    n, h, w, _ = x.shape
    sh, sw = opts["stride_h"], opts["stride_w"]
    if sh < 1 or sw < 1:
        raise ModelError(f"{where}: stride {sh}x{sw} out of range")
    pad_h = pad_w = 0
    if opts["padding"] == "SAME":
        pad_h = max(0, kh - (h - 1) % sh - 1)
        pad_w = max(0, kw - (w - 1) % sw - 1)
    oh = sh * (h - 1) + kh - pad_h
    ow = sw * (w - 1) + kw - pad_w
    full = np.zeros((n, sh * (h - 1) + kh, sw * (w - 1) + kw, cout))
    for ky in range(kh):
        for kx in range(kw):
            full[:, ky:ky + sh * (h - 1) + 1:sh, kx:kx + sw * (w - 1) + 1:sw, :] += np.tensordot(
                x, weights[:, ky, kx, :], axes=([3], [1]))
    top, left = pad_h // 2, pad_w // 2
    return full[:, top:top + oh, left:left + ow, :] + bias


def _const(network, values, index, where):
    if index < 0:
        return None
    if index in values:
        return values[index]
    data = network.tensors[index].data
    if data is None:
        raise ModelError(f"{where}: tensor {index} has no value")
    return data


def evaluate(network, picture):
    """Runs the network on picture (NHWC floats); returns the output as float64 NHWC."""
    values = {network.inputs[0]: np.asarray(picture, dtype=np.float64)}
    for op in network.operators:
        where = f"operator {op.index} ({op.kind})"

        def arg(i):
            if i >= len(op.inputs):
                raise ModelError(f"{where}: input {i} is missing")
            value = _const(network, values, op.inputs[i], where)
            if value is None:
                raise ModelError(f"{where}: input {i} is missing")
            return np.asarray(value, dtype=np.float64) if value.dtype.kind == "f" else value

        def optional(i):
            return arg(i) if i < len(op.inputs) and op.inputs[i] >= 0 else None

        o = op.options
        if op.kind == "DEQUANTIZE":
            if network.tensors[op.inputs[0]].type_name != "FLOAT16":
                raise ModelError(f"{where}: only float16 inputs are evaluated")
            result = arg(0)
        elif op.kind == "CONV_2D":
            result = conv_2d(arg(0), arg(1), optional(2), o, where)
        elif op.kind == "DEPTHWISE_CONV_2D":
            result = depthwise_conv_2d(arg(0), arg(1), optional(2), o, where)
        elif op.kind == "ADD":
            result = _activation(arg(0) + arg(1), o["fused_activation_function"], where)
        elif op.kind == "MUL":
            result = _activation(arg(0) * arg(1), o["fused_activation_function"], where)
        elif op.kind == "HARD_SWISH":
            x = arg(0)
            result = x * np.clip(x + 3.0, 0.0, 6.0) / 6.0
        elif op.kind == "AVERAGE_POOL_2D":
            result = average_pool_2d(arg(0), o, where)
        elif op.kind == "MEAN":
            x = arg(0)
            axes = tuple(sorted({int(a) % x.ndim for a in np.ravel(arg(1))}))
            result = np.mean(x, axis=axes, keepdims=o["keep_dims"])
        elif op.kind == "RESIZE_BILINEAR":
            size = np.ravel(arg(1))
            result = resize_bilinear(arg(0), int(size[0]), int(size[1]), o, where)
        elif op.kind == "LOGISTIC":
            # 1 / (1 + e^-x) without overflowing for large negative x.
            result = np.exp(-np.logaddexp(0.0, -arg(0)))
        elif op.kind == "RELU":
            result = np.maximum(arg(0), 0.0)
        elif op.kind == TRANSPOSE_CONV_BIAS:
            result = transpose_conv_bias(arg(0), arg(1), arg(2), o, where)
        else:
            raise ModelError(f"{where}: not evaluated")
        expected = network.tensors[op.outputs[0]].shape
        if tuple(result.shape) != tuple(expected):
            raise ModelError(f"{where}: computed shape {result.shape}, the network says {expected}")
        values[op.outputs[0]] = result
    if network.outputs[0] not in values:
        raise ModelError("no operator produces the network's output")
    return values[network.outputs[0]]


def resize_picture(picture, out_h, out_w):
    """Bilinear resize of an H x W x C float picture with half-pixel centres (edges clamped)."""
    in_h, in_w = picture.shape[:2]

    def axis(out_size, in_size):
        src = (np.arange(out_size, dtype=np.float64) + 0.5) * (in_size / out_size) - 0.5
        src = np.clip(src, 0, in_size - 1)
        low = np.floor(src).astype(np.int64)
        high = np.minimum(low + 1, in_size - 1)
        return low, high, src - low

    y0, y1, fy = axis(out_h, in_h)
    x0, x1, fx = axis(out_w, in_w)
    fy = fy[:, None, None]
    fx = fx[None, :, None]
    p = picture if picture.ndim == 3 else picture[:, :, None]
    top = p[y0][:, x0] * (1 - fx) + p[y0][:, x1] * fx
    bottom = p[y1][:, x0] * (1 - fx) + p[y1][:, x1] * fx
    out = top * (1 - fy) + bottom * fy
    return out if picture.ndim == 3 else out[:, :, 0]


def mask_for_picture(run, rgb, input_w, input_h, mask_w=None, mask_h=None):
    """The person mask of an RGB picture (H x W x 3, 0..255) as 0..255 bytes.

    The whole picture is stretched to the network input (aspect not kept), scaled to 0..1, not
    mirrored; run maps the 1 x H x W x 3 input to the network's 1 x H x W x 1 probability. The
    probability is scaled back bilinearly to mask_w x mask_h (the picture's size by default).
    """
    h, w = rgb.shape[:2]
    mask_w, mask_h = mask_w or w, mask_h or h
    small = resize_picture(rgb.astype(np.float64) / 255.0, input_h, input_w)
    probability = np.asarray(run(small[None]), dtype=np.float64).reshape(input_h, input_w)
    mask = resize_picture(probability, mask_h, mask_w)
    return np.clip(np.floor(mask * 255.0 + 0.5), 0, 255).astype(np.uint8)


def picks_landscape(width, height):
    """Which network a picture goes to: landscape when wider than tall."""
    return width > height


// sprintf(format, value...): C-style formatting as form scripts know it.
//
//   %[n$][,s][flags][width][.precision]type
//
//   n$        take the n-th value (1-based) instead of the next one
//   ,s        separator style s: 0 "1,234.5", 1 "1234.5", 2 "1.234,5", 3 "1234,5", 4 "1'234.5"
//   flags     "-" left-justify, "+" sign for positive numbers, " " space before positive
//             numbers, "'c" pad text with c, "0" zero padding, "#" 0x prefix / decimal point
//   width     digits, "*" (next value) or "*n$" (n-th value); a negative width left-justifies
//   precision the same forms; s cuts to it, d pads its digits to it, f keeps that many decimals
//   type      s, x, d or f; a conversion of another type stays in the output as written
//
// "%%" gives "%". A width or precision that is not finite, or above 10000, throws: padding a
// field's text to a billion characters on every keystroke is never what a form meant.
var sprintf = (function () {
    var MAX_WIDTH = 10000;
    var conversion = /%%|%(?:(\d+)\$)?(?:,(\d))?((?:[-+ 0#]|'[\s\S])*)(\*(?:\d+\$)?|\d+)?(?:\.(\*(?:\d+\$)?|\d+))?([a-zA-Z]?)/g;
    var separators = [[",", "."], ["", "."], [".", ","], ["", ","], ["'", "."]];

    function repeat(text, count) {
        var out = "";
        while (count > 0) {
            if (count & 1) out += text;
            count >>= 1;
            text += text;
        }
        return out;
    }

    function limitError(what) {
        var error = new RangeError("sprintf: " + what + " must be at most " + MAX_WIDTH);
        error.sprintfLimit = true;
        return error;
    }

    function groupDigits(digits, separator) {
        if (!separator || digits.length <= 3) return digits;
        var head = digits.length % 3;
        var out = digits.substring(0, head);
        for (var i = head; i < digits.length; i += 3)
            out += (out.length ? separator : "") + digits.substring(i, i + 3);
        return out;
    }

    function format(fmt) {
        var values = Array.prototype.slice.call(arguments, 1);
        var next = 0;
        fmt = String(fmt);

        function take(numbered) {
            if (numbered !== undefined && numbered !== "") return values[parseInt(numbered, 10) - 1];
            return values[next++];
        }
        // "*" or "*n$": the value as a number; digits: their number.
        function amount(spec) {
            if (spec === undefined || spec === "") return undefined;
            if (spec.charAt(0) !== "*") return parseInt(spec, 10);
            return Number(take(spec.length > 1 ? spec.substring(1, spec.length - 1) : undefined));
        }

        return fmt.replace(conversion, function (whole, argNumber, style, flags, widthSpec, precisionSpec, type) {
            if (whole === "%%") return "%";
            if (type !== "s" && type !== "x" && type !== "d" && type !== "f") return whole;

            var left = false, plus = false, space = false, zero = false, alternate = false, padChar = " ";
            for (var i = 0; i < flags.length; ++i) {
                var c = flags.charAt(i);
                if (c === "-") left = true;
                else if (c === "+") plus = true;
                else if (c === " ") space = true;
                else if (c === "0") zero = true;
                else if (c === "#") alternate = true;
                else if (c === "'") padChar = flags.charAt(++i);
            }
            var width = amount(widthSpec);
            if (width !== undefined) {
                if (!isFinite(width)) throw new RangeError("sprintf: (minimum-)width must be finite");
                if (width < 0) {
                    left = true;
                    width = -width;
                }
                if (width > MAX_WIDTH) throw limitError("(minimum-)width");
                width = Math.floor(width);
            } else {
                width = 0;
            }
            var precision = amount(precisionSpec);
            if (precision !== undefined) {
                if (!isFinite(precision)) throw new RangeError("sprintf: precision must be finite");
                if (precision > MAX_WIDTH) throw limitError("precision");
                precision = precision < 0 ? undefined : Math.floor(precision);
            }
            var value = take(argNumber);
            var sep = separators[style === undefined ? 1 : Math.min(parseInt(style, 10), 4)];

            var sign = "", prefix = "", body;
            if (type === "s") {
                body = String(value);
                if (precision !== undefined) body = body.substring(0, precision);
            } else if (type === "x") {
                var bits = Number(value) >>> 0;
                body = bits.toString(16);
                if (precision !== undefined && body.length < precision) body = repeat("0", precision - body.length) + body;
                if (alternate && bits !== 0) prefix = "0x";
            } else {
                var number = Number(value);
                if (type === "d") {
                    number = number | 0;
                    body = String(Math.abs(number));
                    if (precision !== undefined && body.length < precision) body = repeat("0", precision - body.length) + body;
                    body = groupDigits(body, sep[0]);
                } else if (!isFinite(number)) {
                    body = String(Math.abs(number));
                } else {
                    var fixed = Math.abs(number).toFixed(precision === undefined ? 6 : Math.min(precision, 100));
                    var point = fixed.indexOf(".");
                    var integer = point < 0 ? fixed : fixed.substring(0, point);
                    var fraction = point < 0 ? "" : fixed.substring(point + 1);
                    if (precision > 100) fraction += repeat("0", precision - 100);
                    body = groupDigits(integer, sep[0]);
                    if (fraction.length || alternate) body += sep[1] + fraction;
                }
                if (number < 0) sign = "-";
                else if (plus) sign = "+";
                else if (space) sign = " ";
            }

            var text;
            var fill = width - sign.length - prefix.length - body.length;
            if (fill <= 0) text = sign + prefix + body;
            else if (left) text = sign + prefix + body + repeat(type === "s" ? padChar : " ", fill);
            else if (zero) text = sign + prefix + repeat("0", fill) + body;
            else text = repeat(type === "s" ? padChar : " ", fill) + sign + prefix + body;
            return type === "x" ? text.toUpperCase() : text;
        });
    }
    return format;
})();

// util.printf, util.printd, util.printx and util.scand, and the small helpers lpad, search and
// isNullOrUndefined. Month and day names and the am/pm designators come from the
// application's strings (EScriptString), read on first use.
var util = (function () {
    var MAX_WIDTH = 10000;
    var names = null;

    function localized(key) {
        if (typeof EScriptString !== "undefined" && EScriptString && typeof EScriptString.get === "function")
            return String(EScriptString.get(key));
        if (typeof getEScriptString === "function") return String(getEScriptString(key));
        return key;
    }

    // "January[1]February[2]...Jan[1]...": entries by number, in the order they are listed.
    function entries(info, count) {
        var out = [];
        for (var i = 0; i <= count; ++i) out.push([]);
        var re = /([^\[\]]+)\[(\d+)\]/g, m;
        while ((m = re.exec(info)) !== null) {
            var n = parseInt(m[2], 10);
            if (n >= 1 && n <= count) out[n].push(m[1]);
        }
        return out;
    }

    function tables() {
        if (!names) {
            names = {
                months: entries(localized("IDS_MONTH_INFO"), 12),
                days: entries(localized("IDS_DAY_INFO"), 7),
                am: localized("IDS_AM"),
                pm: localized("IDS_PM")
            };
        }
        return names;
    }

    // The full (first) or short (second, else first) name of entry n.
    function nameOf(list, n, short) {
        var e = list[n];
        if (!e || !e.length) return localized("IDS_INVALID_MONTH");
        return short && e.length > 1 ? e[1] : e[0];
    }

    function pad2(n) { return n < 10 ? "0" + n : String(n); }

    function isDate(value) {
        return value instanceof Date || Object.prototype.toString.call(value) === "[object Date]";
    }

    var fixedFormats = ["D:yyyymmddHHMMss", "yyyy.mm.dd HH:MM:ss", "m/d/yy h:MM:ss tt"];

    function printd(format, date) {
        if (arguments.length < 2 || arguments.length > 3) return "";
        if (!isDate(date) || isNaN(date.getTime())) return "";
        if (typeof format === "number") {
            if (format !== 0 && format !== 1 && format !== 2) return "";
            format = fixedFormats[format];
        } else if (typeof format === "string" || format instanceof String) {
            format = String(format);
            if (/^\d$/.test(format)) {
                if (format > "2") return "";
                format = fixedFormats[parseInt(format, 10)];
            }
        } else {
            return "";
        }

        var t = null;
        var out = "";
        for (var i = 0; i < format.length;) {
            var c = format.charAt(i);
            if (c === "\\") {
                out += format.charAt(i + 1);
                i += 2;
                continue;
            }
            if ("mdyHhMst".indexOf(c) < 0) {
                out += c;
                ++i;
                continue;
            }
            var n = 1;
            while (format.charAt(i + n) === c) ++n;
            i += n;
            if (!t) t = tables();
            var hours = date.getHours();
            switch (c) {
            case "m":
                if (n === 1) out += (date.getMonth() + 1);
                else if (n === 2) out += pad2(date.getMonth() + 1);
                else if (n === 3) out += nameOf(t.months, date.getMonth() + 1, true);
                else if (n === 4) out += nameOf(t.months, date.getMonth() + 1, false);
                else return "";
                break;
            case "d":
                if (n === 1) out += date.getDate();
                else if (n === 2) out += pad2(date.getDate());
                else if (n === 3) out += nameOf(t.days, date.getDay() + 1, true);
                else if (n === 4) out += nameOf(t.days, date.getDay() + 1, false);
                else return "";
                break;
            case "y":
                var year = date.getFullYear();
                if (n === 2) out += pad2(((year % 100) + 100) % 100);
                else if (n === 4) out += (year < 1000 && year >= 0 ? ("000" + year).slice(-4) : year);
                else return "";
                break;
            case "H":
                if (n > 2) return "";
                out += n === 2 ? pad2(hours) : hours;
                break;
            case "h":
                if (n > 2) return "";
                var h12 = hours % 12 === 0 ? 12 : hours % 12;
                out += n === 2 ? pad2(h12) : h12;
                break;
            case "M":
                if (n > 2) return "";
                out += n === 2 ? pad2(date.getMinutes()) : date.getMinutes();
                break;
            case "s":
                if (n > 2) return "";
                out += n === 2 ? pad2(date.getSeconds()) : date.getSeconds();
                break;
            case "t":
                if (n > 2) return "";
                var designator = hours < 12 ? t.am : t.pm;
                out += n === 2 ? designator : designator.charAt(0);
                break;
            }
        }
        return out;
    }

    function printf() {
        if (arguments.length >= 50) return "";
        try {
            return sprintf.apply(null, arguments);
        } catch (e) {
            // A width or precision past the limit ends the script: its text would be huge.
            if (e && e.sprintfLimit) throw e;
            return "";
        }
    }

    // ">" and "<" switch the case of what "?", "X", "A" and "*" copy after them, "=" stops it.
    function printx(format, source) {
        if (arguments.length !== 2 || format === undefined || format === null || source === undefined || source === null)
            return "";
        format = String(format);
        source = String(source);
        var out = "", at = 0, caseMode = 0;
        function cased(ch) { return caseMode > 0 ? ch.toUpperCase() : caseMode < 0 ? ch.toLowerCase() : ch; }
        function isDigit(ch) { return ch >= "0" && ch <= "9"; }
        function isLetter(ch) { return ch.toLowerCase() !== ch.toUpperCase(); }
        for (var i = 0; i < format.length; ++i) {
            var c = format.charAt(i);
            switch (c) {
            case "?":
                if (at < source.length) out += cased(source.charAt(at++));
                break;
            case "X":
                while (at < source.length && !isDigit(source.charAt(at)) && !isLetter(source.charAt(at))) ++at;
                if (at < source.length) out += cased(source.charAt(at++));
                break;
            case "A":
                while (at < source.length && !isLetter(source.charAt(at))) ++at;
                if (at < source.length) out += cased(source.charAt(at++));
                break;
            case "9":
                while (at < source.length && !isDigit(source.charAt(at))) ++at;
                if (at < source.length) out += source.charAt(at++);
                break;
            case "*":
                out += cased(source.substring(at));
                at = source.length;
                break;
            case "\\":
                if (i + 1 < format.length) out += format.charAt(++i);
                break;
            case ">":
                caseMode = 1;
                break;
            case "<":
                caseMode = -1;
                break;
            case "=":
                caseMode = 0;
                break;
            default:
                out += c;
            }
        }
        return out;
    }

    function scand(format, text) {
        if (arguments.length !== 2 || format === undefined || format === null || text === undefined || text === null)
            return new Date();
        return Date.parse(text);
    }

    return { printf: printf, printd: printd, printx: printx, scand: scand };
})();

// `value` padded on the left with zeros to `width` characters.
function lpad(value, width) {
    var text = String(value);
    width = Number(width);
    if (width > 10000) {
        var error = new RangeError("lpad: width must be at most 10000");
        error.sprintfLimit = true;
        throw error;
    }
    while (text.length < width) text = "0" + text;
    return text;
}

function search(string, searchString) {
    return String(string).indexOf(searchString);
}

function isNullOrUndefined(value) {
    return value === null || value === undefined;
}

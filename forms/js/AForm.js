// The AF functions that form fields name in their format, keystroke, validate and calculate
// scripts: numbers, percentages, dates, times, zip codes and phone numbers, ranges and simple
// sums. They read and write the global `event`, alert through `app.alert` and take their
// messages from the application's strings. The whole library loads inside one guard: an
// error while it loads goes to the console and leaves what was defined before it.
try {

var IDS_GREATER_THAN = EScriptString.get("IDS_GREATER_THAN");
var IDS_LESS_THAN = EScriptString.get("IDS_LESS_THAN");
var IDS_GT_AND_LT = EScriptString.get("IDS_GT_AND_LT");
var IDS_INVALID_VALUE = EScriptString.get("IDS_INVALID_VALUE");
var IDS_INVALID_DATE = EScriptString.get("IDS_INVALID_DATE");
var IDS_INVALID_DATE2 = EScriptString.get("IDS_INVALID_DATE2");
var IDS_INVALID_MONTH = EScriptString.get("IDS_INVALID_MONTH");
var IDS_AM = EScriptString.get("IDS_AM");
var IDS_PM = EScriptString.get("IDS_PM");
var IDS_MONTH_INFO = EScriptString.get("IDS_MONTH_INFO");

// The old date formats (AFDate_Format) and time formats (AFTime_Format) by number.
var AFDateFormats = ["m/d", "m/d/yy", "mm/dd/yy", "mm/yy", "d-mmm", "d-mmm-yy", "dd-mmm-yy", "yy-mm-dd",
                     "mmm-yy", "mmmm-yy", "mmm d, yyyy", "mmmm d, yyyy", "m/d/yy h:MM tt", "m/d/yy HH:MM"];
var AFTimeFormats = ["HH:MM", "h:MM tt", "HH:MM:ss", "h:MM:ss tt"];

// Keystroke patterns, each matched against the whole text: [typing, commit]. None of them
// can split a run of digits two ways, so a long text that fails fails at once.
var AFNumberDotPatterns = [
    [/^[+-]?\d*(?:\.\d*)?$/],
    [/^[+-]?\d+(?:\.\d+)?$/, /^[+-]?\.\d+$/, /^[+-]?\d+\.$/]
];
var AFNumberCommaPatterns = [
    [/^[+-]?\d*(?:,\d*)?$/],
    [/^[+-]?\d+(?:[.,]\d+)?$/, /^[+-]?[.,]\d+$/, /^[+-]?\d+[.,]$/]
];
var AFSpecialPatterns = [
    // zip code
    [[/^\d{0,5}$/], [/^\d{5}$/]],
    // zip + 4
    [[/^\d{0,5}[. -]?\d{0,4}$/], [/^\d{5}[. -]?\d{4}$/]],
    // phone: local, with an area code (in parentheses, or with only one of them), international
    [[/^\d{0,3}[. -]?\d{0,3}[. -]?\d{0,4}$/, /^\(?\d{0,3}\)?[. -]?\d{0,3}[. -]?\d{0,4}$/, /^011[\d. -]*$/],
     [/^\d{3}[. -]?\d{4}$/, /^\d{3}[. -]?\d{3}[. -]?\d{4}$/, /^\(\d{3}\)[. -]?\d{3}[. -]?\d{4}$/, /^011(?:[. -]?\d)+[. -]?$/]],
    // social security number
    [[/^\d{0,3}[. -]?\d{0,2}[. -]?\d{0,4}$/], [/^\d{3}[. -]?\d{2}[. -]?\d{4}$/]]
];

var AFRed = ["RGB", 1, 0, 0];
var AFBlack = ["G", 0];

var AFTargetName = function (e) {
    var target = e.target;
    return target ? String(target.name) : "";
};

// Refuses the event: rc false, and an alert (on commit) or a beep (while typing) unless the
// caller silenced errors.
var AFRefuse = function (e, message, commit) {
    if (commit) {
        if (!e.silenceErrors) app.alert(message, 0);
    } else {
        app.beep(0);
    }
    e.rc = false;
};

// The text the field would hold after this keystroke; on commit the value itself.
var AFMergeChange = function (e) {
    if (e.willCommit) return e.value;
    return AFMergedText(e, false);
};

// AFMergeChange as text, for a caller that has read willCommit already (each event property
// read is a call into the engine).
var AFMergedText = function (e, commit) {
    var value = e.value;
    value = value === null || value === undefined ? "" : String(value);
    if (commit) return value;
    var change = e.change;
    change = change === null || change === undefined ? "" : String(change);
    return value.substring(0, e.selStart) + change + value.substring(e.selEnd);
};

// The digit groups of the text, or null when it holds none.
var AFExtractNums = function (string) {
    return String(string).match(/\d+/g);
};

// [the first match of `re` in the text, the text without it], or null.
var AFExtractRegExp = function (re, string) {
    string = String(string);
    var m = re.exec(string);
    if (re.global) re.lastIndex = 0;
    if (!m) return null;
    return [m[0], string.substring(0, m.index) + string.substring(m.index + m[0].length)];
};

// [the time "h:mm" or "h:mm:ss" with its am or pm, the rest of the text], or null.
var AFExtractTime = function (string) {
    var designators = "(?:" + AFRegExpText(IDS_AM) + "|" + AFRegExpText(IDS_PM) + "|am|pm)";
    return AFExtractRegExp(new RegExp("\\d{1,2}:\\d{1,2}(?::\\d{1,2})?\\s*(?:" + designators + ")?", "i"), string);
};

var AFRegExpText = function (text) {
    return String(text).replace(/[.*+?^${}()|[\]\\\/-]/g, "\\$&");
};

// 1 + the index of the first pattern that matches the whole text, or 0.
var AFExactMatch = function (patterns, string) {
    if (!(patterns instanceof Array)) patterns = [patterns];
    string = String(string);
    for (var i = 0; i < patterns.length; ++i) {
        var re = patterns[i] instanceof RegExp ? patterns[i] : new RegExp(patterns[i]);
        var m = string.match(re);
        if (re.global) re.lastIndex = 0;
        if (m && m.index === 0 && m[0].length === string.length) return i + 1;
    }
    return 0;
};

var AFBuildRegExps = function (patterns) {
    var out = [];
    for (var i = 0; i < patterns.length; ++i) out.push(patterns[i] instanceof RegExp ? patterns[i] : new RegExp(patterns[i], "i"));
    return out;
};

// An array stays; a text is split at each comma and one optional space.
var AFMakeArrayFromList = function (list) {
    if (list instanceof Array) return list;
    if (typeof list === "string" || list instanceof String) return String(list).split(/, ?/);
    return [];
};

// A number stays a number. Text gives the number of its digit groups joined by points, negative
// when it holds a minus sign; a leading point or comma (or a minus and a point) reads as "0.".
// Text without digits, and anything else, gives null.
var AFMakeNumber = function (string) {
    if (typeof string === "number") return string;
    if (string instanceof Number) return Number(string);
    if (typeof string !== "string" && !(string instanceof String)) return null;
    string = String(string);
    var nums = AFExtractNums(string);
    if (!nums) return null;
    var text = nums.join(".");
    if (/^\s*[.,]/.test(string) || /-\./.test(string)) text = "0." + text;
    var value = Number(text);
    if (isNaN(value)) return null;
    return string.indexOf("-") >= 0 ? -value : value;
};

var AFNumberText = function (value, nDec, sepStyle) {
    var style = Number(sepStyle);
    if (!(style >= 0 && style <= 4)) style = 0;
    return util.printf("%," + Math.floor(style) + "." + Math.max(0, Math.floor(Number(nDec) || 0)) + "f", value);
};

var AFNumber_Format = function (nDec, sepStyle, negStyle, currStyle, strCurrency, bCurrencyPrepend) {
    var value = AFMakeNumber(event.value);
    if (value === null) {
        event.value = "";
        return;
    }
    var negative = value < 0;
    negStyle = Number(negStyle);
    var currency = strCurrency === undefined || strCurrency === null ? "" : String(strCurrency);
    var text = AFNumberText(Math.abs(value), nDec, sepStyle);
    text = bCurrencyPrepend ? currency + text : text + currency;
    if (negative) {
        if (negStyle === 2 || negStyle === 3) text = "(" + text + ")";
        else if (negStyle !== 1) text = "-" + text;
    }
    if (negStyle === 1 || negStyle === 3) {
        var target = event.target;
        if (target) target.textColor = negative ? AFRed : AFBlack;
    }
    event.value = text;
};

var AFNumber_Keystroke = function (nDec, sepStyle, negStyle, currStyle, strCurrency, bCurrencyPrepend) {
    var commit = event.willCommit;
    var value = AFMergedText(event, commit);
    if (!value.length) return;
    var patterns = sepStyle > 1 ? AFNumberCommaPatterns : AFNumberDotPatterns;
    if (!AFExactMatch(patterns[commit ? 1 : 0], value)) {
        AFRefuse(event, IDS_INVALID_VALUE + " [" + AFTargetName(event) + "]", commit);
        return;
    }
    if (commit && sepStyle > 1 && value.indexOf(",") >= 0) event.value = Number(value.replace(",", "."));
};

var AFPercent_Format = function (nDec, sepStyle, bPercentPrepend) {
    var value = AFMakeNumber(event.value);
    if (value === null) {
        event.value = "";
        return;
    }
    var text = AFNumberText(value * 100, nDec, sepStyle);
    event.value = bPercentPrepend ? "%" + text : text + "%";
};

var AFPercent_Keystroke = function (nDec, sepStyle) {
    AFNumber_Keystroke(nDec, sepStyle, 0, 0, "", true);
};

// Month number (1 to 12) of a month name or its first three letters, or 0.
var AFGetMonthIndex = function (string) {
    var word = String(string).toLowerCase();
    if (word.length < 3) return 0;
    var re = /([^\[\]]+)\[(\d+)\]/g, m;
    while ((m = re.exec(IDS_MONTH_INFO)) !== null) {
        var name = m[1].toLowerCase();
        if (name === word || name.substring(0, 3) === word.substring(0, 3) && name.indexOf(word) === 0) return parseInt(m[2], 10);
    }
    return 0;
};

// Month number of the first month name in the text, or 0.
var AFMatchMonth = function (string) {
    var words = String(string).match(/[^\d\s.,:\/\\-]+/g);
    if (!words) return 0;
    for (var i = 0; i < words.length; ++i) {
        var n = AFGetMonthIndex(words[i]);
        if (n) return n;
    }
    return 0;
};

// The full name of month 1 to 12.
var AFGetMonthString = function (index) {
    var re = /([^\[\]]+)\[(\d+)\]/g, m;
    while ((m = re.exec(IDS_MONTH_INFO)) !== null)
        if (parseInt(m[2], 10) === Number(index)) return m[1];
    return IDS_INVALID_MONTH;
};

// 50 to 99 are 1950 to 1999, 0 to 49 are 2000 to 2049.
var AFDateHorizon = function (nYear) {
    if (nYear >= 50 && nYear < 100) return nYear + 1900;
    if (nYear >= 0 && nYear < 50) return nYear + 2000;
    return nYear;
};

// The local date at midnight, or null when it does not exist.
var AFDateFromYMD = function (nYear, nMonth, nDate) {
    var date = new Date(2000, 0, 1);
    date.setFullYear(nYear, nMonth, nDate);
    date.setHours(0, 0, 0, 0);
    if (date.getFullYear() !== nYear || date.getMonth() !== nMonth || date.getDate() !== nDate) return null;
    return date;
};

// `date` (today when none) at the time the text gives: hours and minutes, and seconds; "pm"
// adds 12 to the hours below 12, "am" takes 12 from 12 on (so "12:30 am" is half past midnight).
// An impossible time gives null; empty text gives the date unchanged.
var AFParseTime = function (string, date) {
    date = date ? new Date(date.getTime()) : new Date();
    var text = string === null || string === undefined ? "" : String(string);
    if (!text.length) return date;
    var nums = AFExtractNums(text);
    if (!nums || nums.length < 2 || nums.length > 3) return null;
    var hour = parseInt(nums[0], 10), minute = parseInt(nums[1], 10);
    var second = nums.length === 3 ? parseInt(nums[2], 10) : 0;
    var lower = text.toLowerCase();
    var pm = lower.indexOf(String(IDS_PM).toLowerCase()) >= 0 || lower.indexOf("pm") >= 0;
    var am = !pm && (lower.indexOf(String(IDS_AM).toLowerCase()) >= 0 || lower.indexOf("am") >= 0);
    if (pm && hour < 12) hour += 12;
    if (am && hour >= 12) hour -= 12;
    if (hour > 23 || minute > 59 || second > 59) return null;
    date.setHours(hour, minute, second, 0);
    return date;
};

// The number of "y" letters of a date format.
var AFParseDateYCount = function (cFormat) {
    var count = 0;
    cFormat = String(cFormat);
    for (var i = 0; i < cFormat.length; ++i) {
        var c = cFormat.charAt(i);
        if (c === "\\") ++i;
        else if (c === "y") ++count;
    }
    return count;
};

// The order of the month, day and year letters of a format ("mdy", "dmy", "ymd", ...),
// completed in the order m, d, y; "j" counts as a year letter.
var AFParseDateOrder = function (cFormat) {
    var order = "";
    cFormat = String(cFormat);
    for (var i = 0; i < cFormat.length; ++i) {
        var c = cFormat.charAt(i);
        if (c === "\\") {
            ++i;
            continue;
        }
        if (c === "j") c = "y";
        if ((c === "m" || c === "d" || c === "y") && order.indexOf(c) < 0) order += c;
    }
    if (order.indexOf("m") < 0) order += "m";
    if (order.indexOf("d") < 0) order += "d";
    if (order.indexOf("y") < 0) order += "y";
    return order;
};

// The date of a text typed for the format: its three digit groups in the format's order, with
// the time of an "h:mm[:ss] [am|pm]" it holds; null when unreadable. Empty text is today noon.
var AFParseDateEx = function (cString, cFormat) {
    var text = cString === null || cString === undefined ? "" : String(cString);
    if (!text.replace(/\s+/g, "").length) {
        var noon = new Date();
        noon.setHours(12, 0, 0, 0);
        return noon;
    }
    var yCount = AFParseDateYCount(cFormat);
    var order = AFParseDateOrder(cFormat);
    var time = null;
    var timeParts = AFExtractTime(text);
    if (timeParts) {
        time = timeParts[0];
        text = timeParts[1];
    }
    var nums = AFExtractNums(text);
    if (!nums || nums.length !== 3) return null;
    var year = 0, month = 0, day = 0;
    for (var i = 0; i < 3; ++i) {
        var n = parseInt(nums[i], 10);
        var part = order.charAt(i);
        if (part === "y") year = n;
        else if (part === "m") month = n;
        else day = n;
    }
    if (year > 9999 || (yCount > 2 && year < 100)) return null;
    year = AFDateHorizon(year);
    var date = AFDateFromYMD(year, month - 1, day);
    if (!date) return null;
    if (time) return AFParseTime(time, date);
    return date;
};

var AFParseDate = function (string, cFormat) {
    return AFParseDateEx(string, cFormat);
};

var AFParseDateWithPDF = function (value, pdf) {
    return AFParseDateEx(value, AFDateFormats[pdf]);
};

// Text such as "Sun Mar 4 15:07:09 2012 GMT+0100", through the date library's reader.
var AFParseGMTDateString = function (value) {
    return Date.parse(String(value));
};

var AFDate_FormatEx = function (cFormat) {
    var value = event.value;
    value = value === null || value === undefined ? "" : String(value);
    if (!value.length) return;
    var date = /GMT(?:[+-]\d|\b)/.test(value) ? AFParseGMTDateString(value) : AFParseDateEx(value, cFormat);
    if (!date) {
        event.value = "";
        return;
    }
    event.value = util.printd(String(cFormat), date);
};

var AFDate_Format = function (pdf) {
    AFDate_FormatEx(AFDateFormats[pdf]);
};

var AFDate_KeystrokeEx = function (cFormat) {
    if (!event.willCommit) return;
    var value = AFMergedText(event, true);
    if (!value.length || AFParseDateEx(value, cFormat)) return;
    AFRefuse(event, IDS_INVALID_DATE + " [" + AFTargetName(event) + "] " + IDS_INVALID_DATE2 + " " + cFormat, true);
};

var AFDate_Keystroke = function (pdf) {
    AFDate_KeystrokeEx(AFDateFormats[pdf]);
};

var AFTime_FormatEx = function (cFormat) {
    var value = event.value;
    value = value === null || value === undefined ? "" : String(value);
    if (!value.length) return;
    var date = AFParseTime(value, null);
    if (!date) {
        event.value = "";
        return;
    }
    event.value = util.printd(String(cFormat), date);
};

var AFTime_Format = function (ptf) {
    AFTime_FormatEx(AFTimeFormats[ptf]);
};

var AFTime_Keystroke = function (ptf) {
    if (!event.willCommit) return;
    var value = AFMergedText(event, true);
    if (!value.length || AFParseTime(value, null)) return;
    AFRefuse(event, IDS_INVALID_VALUE + " [" + AFTargetName(event) + "]", true);
};

var AFSpecialMask = function (psf, value) {
    switch (Number(psf)) {
    case 0: return "99999";
    case 1: return "99999-9999";
    case 2: return String(value).replace(/\D/g, "").length >= 10 ? "(999) 999-9999" : "999-9999";
    case 3: return "999-99-9999";
    }
    return null;
};

var AFSpecial_Format = function (psf) {
    var value = event.value;
    value = value === null || value === undefined ? "" : String(value);
    if (!value.length) return;
    var mask = AFSpecialMask(psf, value);
    if (mask !== null) event.value = util.printx(mask, value);
};

var AFSpecial_Keystroke = function (psf) {
    var patterns = AFSpecialPatterns[Number(psf)];
    if (!patterns) return;
    var commit = event.willCommit;
    var value = AFMergedText(event, commit);
    if (!value.length) return;
    if (!AFExactMatch(patterns[commit ? 1 : 0], value))
        AFRefuse(event, IDS_INVALID_VALUE + " [" + AFTargetName(event) + "]", commit);
};

var isNumber = function (string) {
    string = String(string);
    return string.length > 0 && /^\d+$/.test(string);
};

var isAlphabetic = function (string) {
    string = String(string);
    if (!string.length) return false;
    for (var i = 0; i < string.length; ++i) {
        var c = string.charAt(i);
        if (c.toLowerCase() === c.toUpperCase()) return false;
    }
    return true;
};

var isAlphaNumeric = function (string) {
    string = String(string);
    if (!string.length) return false;
    for (var i = 0; i < string.length; ++i) {
        var c = string.charAt(i);
        if (!isNumber(c) && !isAlphabetic(c)) return false;
    }
    return true;
};

// The mask characters that stand for a typed character: 9 digit, A letter, O letter or digit, X any.
var isReservedMaskChar = function (ch) {
    return ch === "9" || ch === "A" || ch === "O" || ch === "X";
};

var AFMaskCharFits = function (ch, maskChar) {
    switch (maskChar) {
    case "9": return isNumber(ch);
    case "A": return isAlphabetic(ch);
    case "O": return isAlphaNumeric(ch);
    case "X": return true;
    }
    return ch === maskChar;
};

// Whether each character of the value fits the mask at its place.
var maskSatisfied = function (value, mask) {
    value = String(value);
    mask = String(mask);
    if (value.length > mask.length) return false;
    for (var i = 0; i < value.length; ++i)
        if (!AFMaskCharFits(value.charAt(i), mask.charAt(i))) return false;
    return true;
};

// The index of the first reserved mask character at or after `start`, or -1.
var indexOfNextEssential = function (mask, start) {
    mask = String(mask);
    for (var i = start; i < mask.length; ++i)
        if (isReservedMaskChar(mask.charAt(i))) return i;
    return -1;
};

var AFSpecial_KeystrokeEx = function (mask) {
    mask = mask === null || mask === undefined ? "" : String(mask);
    if (!mask.length) return;
    var message = IDS_INVALID_VALUE + ' = "' + mask + '"';
    if (event.willCommit) {
        var committed = event.value;
        committed = committed === null || committed === undefined ? "" : String(committed);
        if (!committed.length) return;
        if (!maskSatisfied(committed, mask) || indexOfNextEssential(mask, committed.length) >= 0) {
            AFRefuse(event, message, true);
            return;
        }
        if (committed.length < mask.length) event.value = committed + mask.substring(committed.length);
        return;
    }

    var value = event.value;
    value = value === null || value === undefined ? "" : String(value);
    var change = event.change;
    change = change === null || change === undefined ? "" : String(change);
    var selStart = event.selStart;
    if (selStart < 0 || selStart > value.length) selStart = value.length;
    var prefix = value.substring(0, selStart);
    var out = "";
    var at = prefix.length;
    for (var i = 0; i < change.length; ++i) {
        var ch = change.charAt(i);
        var literals = "";
        var p = at;
        // The literal characters before the next essential one come in by themselves, unless
        // the user typed the literal.
        while (p < mask.length && !isReservedMaskChar(mask.charAt(p)) && mask.charAt(p) !== ch) literals += mask.charAt(p++);
        if (p >= mask.length || !AFMaskCharFits(ch, mask.charAt(p))) {
            AFRefuse(event, message, false);
            return;
        }
        out += literals + ch;
        at = p + 1;
    }
    if (out !== change) event.change = out;
};

var AFRange_Validate = function (bGreaterThan, nGreaterThan, bLessThan, nLessThan) {
    var value = event.value;
    if (value === null || value === undefined || String(value) === "") return;
    var number = AFMakeNumber(value);
    if (number === null) return;
    var message = "";
    if (bGreaterThan && bLessThan) {
        if (number < nGreaterThan || number > nLessThan) message = util.printf(IDS_GT_AND_LT, nGreaterThan, nLessThan);
    } else if (bGreaterThan) {
        if (number < nGreaterThan) message = util.printf(IDS_GREATER_THAN, nGreaterThan);
    } else if (bLessThan) {
        if (number > nLessThan) message = util.printf(IDS_LESS_THAN, nLessThan);
    }
    if (message.length) AFRefuse(event, message, true);
};

// The start value of a simple calculation: 1 for a product, else 0.
var AFSimpleInit = function (cFunction) {
    return cFunction === "PRD" ? 1 : 0;
};

var AFSimple = function (cFunction, nValue1, nValue2) {
    switch (cFunction) {
    case "AVG":
    case "SUM": return nValue1 + nValue2;
    case "PRD": return nValue1 * nValue2;
    case "MIN": return Math.min(nValue1, nValue2);
    case "MAX": return Math.max(nValue1, nValue2);
    }
    throw new Error("AFSimple: unknown function " + cFunction);
};

var AFSimple_Calculate = function (cFunction, cFields) {
    cFunction = String(cFunction);
    var names = AFMakeArrayFromList(cFields);
    var result = AFSimpleInit(cFunction);
    var count = 0;
    for (var i = 0; i < names.length; ++i) {
        var field = getField(names[i]);
        if (!field) throw new Error("AFSimple_Calculate: no field named " + names[i]);
        var fields = field.getArray();
        for (var j = 0; j < fields.length; ++j) {
            var number = Number(AFMakeNumber(fields[j].value));
            if (count === 0 && (cFunction === "MIN" || cFunction === "MAX")) result = number;
            else result = AFSimple(cFunction, result, number);
            ++count;
        }
    }
    if (cFunction === "AVG" && count > 0) result /= count;
    if (cFunction === "SUM" || cFunction === "AVG" || cFunction === "PRD") result = Number(result.toFixed(6));
    event.value = result;
};

var AFDateStringToMiniseconds = function (cFormat, date) {
    var parsed = AFParseDateEx(date, cFormat);
    return parsed ? parsed.getTime() : null;
};

var AFTimeStringToMiniseconds = function (cFormat, date) {
    var parsed = AFParseTime(date, null);
    return parsed ? parsed.getTime() : null;
};

var AFDateStringFromMiniseconds = function (cFormat, miniseconds) {
    return util.printd(String(cFormat), new Date(Number(miniseconds)));
};

} catch (e) {
    console.println("AForm: " + e);
}

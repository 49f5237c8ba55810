// A reader of human-readable English date text, US order. Date.parse(text) answers a Date
// in the process time zone, or null when the text is not a date it can read:
//
//   "3/4/2012", "3/4/12", "3/4" (this year), "2012-03-04", "2012-03-04T15:07:09+01:00",
//   "March 4, 2012", "4 Mar 2012", "Sunday, March 4th 2012 3:07 pm", "Mar 2012",
//   "Sun Mar 4 15:07:09 2012 GMT+0100", "Sun Mar 04 2012 15:07:09 GMT+0100 (CET)",
//   "today", "now", "tomorrow", "yesterday", "next friday", "last month", "noon", "midnight"
//
// Month and day names may be abbreviated to three letters ("Sept" too); am and pm may be
// written "a.m." and "p.m."; a two-digit year below 50 is read in this century, the others in
// the last one. Date.today() is today at midnight. The engine's own reader stays reachable
// as Date.parseNative.
(function () {
    var months = ["january", "february", "march", "april", "may", "june", "july", "august", "september",
                  "october", "november", "december"];
    var days = ["sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"];
    var units = { day: 1, days: 1, week: 7, weeks: 7, month: 0, months: 0, year: 0, years: 0 };
    var fillers = { at: 1, on: 1, of: 1, the: 1, "in": 0 };
    var nativeParse = Date.parse;

    function nameIndex(names, word) {
        if (word.length < 3) return -1;
        for (var i = 0; i < names.length; ++i) {
            if (names[i] === word) return i;
            if (names[i].substring(0, 3) === word) return i;
            if (word.length > 3 && names[i].indexOf(word) === 0) return i;
        }
        return -1;
    }

    function today() {
        var d = new Date();
        d.setHours(0, 0, 0, 0);
        return d;
    }

    function twoDigitYear(y) { return y < 50 ? y + 2000 : y + 1900; }

    // A local date, or null when it does not exist (February 30, month 13).
    function localDate(y, m, d, h, mi, s, ms) {
        var date = new Date(2000, 0, 1);
        date.setFullYear(y, m, d);
        date.setHours(h, mi, s, ms);
        if (date.getFullYear() !== y || date.getMonth() !== m || date.getDate() !== d) return null;
        return date;
    }

    function addMonths(date, n) {
        var day = date.getDate();
        date.setDate(1);
        date.setMonth(date.getMonth() + n);
        var last = new Date(date.getFullYear(), date.getMonth() + 1, 0).getDate();
        date.setDate(Math.min(day, last));
        return date;
    }

    // "next friday", "last week", "this month": relative to `base` (today at midnight).
    function relative(direction, word, base) {
        var step = direction === "next" ? 1 : direction === "last" ? -1 : 0;
        var day = nameIndex(days, word);
        if (day >= 0) {
            var diff = day - base.getDay();
            if (step > 0 && diff <= 0) diff += 7;
            if (step < 0 && diff >= 0) diff -= 7;
            base.setDate(base.getDate() + diff);
            return base;
        }
        if (!units.hasOwnProperty(word)) return null;
        if (word.indexOf("month") === 0) return addMonths(base, step);
        if (word.indexOf("year") === 0) return addMonths(base, 12 * step);
        base.setDate(base.getDate() + units[word] * step);
        return base;
    }

    function parse(input) {
        if (input === null || input === undefined) return null;
        if (input instanceof Date) return isNaN(input.getTime()) ? null : new Date(input.getTime());
        var text = String(input).toLowerCase().replace(/\([^()]*\)/g, " ").replace(/\s+/g, " ");
        text = text.replace(/^\s+|\s+$/g, "");
        if (!text.length) return null;

        // The time: "15:07", "3:07:09.250 pm", "3 pm", "noon".
        var hour = 0, minute = 0, second = 0, ms = 0, hasTime = false, offset = null;
        var m = /(^|[^\d:])(\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?\s*(a\.?m\.?|p\.?m\.?)?(?=$|z|[^a-z\d])/.exec(text);
        if (!m) m = /(^|[^\d:\/.-])(\d{1,2})()()()\s*(a\.?m\.?|p\.?m\.?)(?=$|[^a-z\d])/.exec(text);
        if (m) {
            hour = parseInt(m[2], 10);
            minute = m[3] ? parseInt(m[3], 10) : 0;
            second = m[4] ? parseInt(m[4], 10) : 0;
            ms = m[5] ? parseInt((m[5] + "00").substring(0, 3), 10) : 0;
            var designator = m[6] ? m[6].charAt(0) : "";
            if (designator) {
                if (hour < 1 || hour > 12) return null;
                if (designator === "p" && hour < 12) hour += 12;
                if (designator === "a" && hour === 12) hour = 0;
            }
            if (hour > 23 || minute > 59 || second > 59) return null;
            hasTime = true;
            var after = text.substring(m.index + m[0].length);
            text = text.substring(0, m.index) + m[1] + " " + after;
            // An offset written right after the time: "15:07:09+01:00", "15:07z".
            var z = /^\s*(z|[+-]\d{2}:?\d{2})(?=$|\s)/.exec(after);
            if (z) {
                text = text.substring(0, text.length - after.length) + after.substring(z[0].length);
                offset = z[1] === "z" ? 0 : zoneMinutes(z[1]);
            }
        } else if (/(^|\s)noon(\s|$)/.test(text)) {
            hour = 12;
            hasTime = true;
            text = text.replace(/(^|\s)noon(?=\s|$)/, " ");
        } else if (/(^|\s)midnight(\s|$)/.test(text)) {
            hasTime = true;
            text = text.replace(/(^|\s)midnight(?=\s|$)/, " ");
        }

        // A zone: "gmt+0100", "utc-05:00", "gmt".
        var zm = /(^|\s)(?:gmt|utc)\s*([+-]\d{2}:?\d{2})?(?=$|\s)/.exec(text);
        if (zm) {
            offset = zm[2] ? zoneMinutes(zm[2]) : 0;
            text = text.substring(0, zm.index) + " " + text.substring(zm.index + zm[0].length);
        }

        // ISO order: "2012-03-04", "2012/3/4", "2012-03-04t".
        var year = null, month = null, day = null, base = null;
        var iso = /(^|\s)(\d{4})[-\/.](\d{1,2})[-\/.](\d{1,2})t?(?=$|\s)/.exec(text);
        if (iso) {
            year = parseInt(iso[2], 10);
            month = parseInt(iso[3], 10) - 1;
            day = parseInt(iso[4], 10);
            text = text.substring(0, iso.index) + " " + text.substring(iso.index + iso[0].length);
        } else {
            // US order with separators: "3/4/2012", "3-4-12", "3/4".
            var us = /(^|\s)(\d{1,2})[\/.-](\d{1,2})(?:[\/.-](\d{1,4}))?(?=$|[\s,])/.exec(text);
            if (us) {
                month = parseInt(us[2], 10) - 1;
                day = parseInt(us[3], 10);
                if (us[4] !== undefined) {
                    year = parseInt(us[4], 10);
                    if (us[4].length <= 2) year = twoDigitYear(year);
                }
                text = text.substring(0, us.index) + " " + text.substring(us.index + us[0].length);
            }
        }

        var words = text.split(/[\s,]+/);
        var numbers = [];
        for (var i = 0; i < words.length; ++i) {
            var w = words[i].replace(/\.$/, "");
            if (!w.length || fillers.hasOwnProperty(w)) continue;
            var ordinal = /^(\d{1,2})(st|nd|rd|th)$/.exec(w);
            if (/^\d+$/.test(w)) {
                numbers.push(w);
            } else if (ordinal) {
                if (day !== null) return null;
                day = parseInt(ordinal[1], 10);
            } else if (w === "today" || w === "now") {
                base = today();
                if (w === "now" && !hasTime) return new Date();
            } else if (w === "tomorrow" || w === "yesterday") {
                base = today();
                base.setDate(base.getDate() + (w === "tomorrow" ? 1 : -1));
            } else if ((w === "next" || w === "last" || w === "this") && i + 1 < words.length) {
                base = relative(w, words[++i].replace(/\.$/, ""), today());
                if (!base) return null;
            } else if (nameIndex(months, w) >= 0 && month === null) {
                month = nameIndex(months, w);
            } else if (nameIndex(days, w) >= 0) {
                // A day name beside a full date says nothing more.
            } else {
                return null;
            }
        }

        if (base) {
            if (numbers.length || month !== null || year !== null) return null;
            year = base.getFullYear();
            month = base.getMonth();
            day = base.getDate();
        } else {
            for (var n = 0; n < numbers.length; ++n) {
                var value = parseInt(numbers[n], 10);
                if (numbers[n].length <= 2 && value >= 1 && value <= 31 && day === null && month !== null) day = value;
                else if (year === null && (numbers[n].length === 4 || (numbers[n].length <= 2 && day !== null)))
                    year = numbers[n].length <= 2 ? twoDigitYear(value) : value;
                else return null;
            }
            if (month === null) {
                if (day !== null || year !== null || !hasTime) return null;
                base = today();
                year = base.getFullYear();
                month = base.getMonth();
                day = base.getDate();
            }
            if (year === null) year = new Date().getFullYear();
            if (day === null) day = 1;
        }

        if (offset !== null) {
            var check = new Date(Date.UTC(2000, month, day));
            check.setUTCFullYear(year);
            if (check.getUTCMonth() !== month || check.getUTCDate() !== day) return null;
            return new Date(check.getTime() + (((hour * 60 + minute - offset) * 60 + second) * 1000 + ms));
        }
        return localDate(year, month, day, hour, minute, second, ms);
    }

    function zoneMinutes(text) {
        var digits = text.replace(":", "");
        var minutes = parseInt(digits.substring(1, 3), 10) * 60 + parseInt(digits.substring(3, 5), 10);
        return digits.charAt(0) === "-" ? -minutes : minutes;
    }

    Date.parseNative = nativeParse;
    Date.parse = parse;
    Date.today = today;
})();

// The page's address: what fixes a run and the lesson's settings, read and written. tasklab-page.js
// starts the run the address names, lesson.js writes the link to a moment of it.
//
//   ?1+0&seed=4242&keys=3s:F2,6s:F2,8s:2&tick=60&speed=0.25&paused=1&lang=en
//
// The command line follows the "?", its arguments joined by "+". seed is the PC's time of day at
// power on, N hundredths of a second after midnight (as tasklab-trace --seed; default: the time
// of day at load). keys is the trace tool's key script with commas for blanks: presses TIME:KEY,
// TIME in seconds with up to six decimals and an "s", KEY one of Esc, F1 to F5, 0 to 7. tick=N runs
// there at once and stands paused at tick N (slice=J: at the start of the J-th slice given in that
// tick); speed is the PC's rate, paused=1 stands paused at the start, lang=en the lesson's words
// in English. A setting that is not one of these forms is left out and said (Address.problems).
'use strict';

(function (scope) {
  // The keys a script names, by make code (scan code set 1), as the trace tool names them.
  const KeyCodes = { Esc: 0x01, F1: 0x3b, F2: 0x3c, F3: 0x3d, F4: 0x3e, F5: 0x3f, 0: 0x0b,
                     1: 0x02, 2: 0x03, 3: 0x04, 4: 0x05, 5: 0x06, 6: 0x07, 7: 0x08 };
  const KeyNames = {};
  for (const [name, code] of Object.entries(KeyCodes))
    KeyNames[code] = name;
  const Rates = ['0.05', '0.1', '0.25', '0.5', '1', '2'];
  const MaxSafe = Number.MAX_SAFE_INTEGER;

  // "12.5s" as whole microseconds, or null: at most 9 digits before the point and 6 after it.
  function ParseSeconds(text) {
    const m = /^(\d{1,9})(?:\.(\d{1,6}))?s$/.exec(text);
    if (m === null)
      return null;
    return Number(m[1]) * 1e6 + Number((m[2] || '').padEnd(6, '0'));
  }

  // Microseconds as the script writes them: "3s", "3.5s", "3.000125s".
  function FormatSeconds(micros) {
    const whole = Math.floor(micros / 1e6);
    const fraction = String(micros % 1e6).padStart(6, '0').replace(/0+$/, '');
    return fraction === '' ? `${whole}s` : `${whole}.${fraction}s`;
  }

  // A key script, presses apart by commas (or blanks, as the trace tool writes them): [{ micros,
  // code }] in the order written, or { error } naming the first press that is not one.
  function ParseKeys(text) {
    const keys = [];
    for (const press of text.split(/[,\s]+/).filter((p) => p !== '')) {
      const colon = press.indexOf(':');
      const micros = colon < 0 ? null : ParseSeconds(press.slice(0, colon));
      const code = colon < 0 ? undefined : KeyCodes[press.slice(colon + 1)];
      if (micros === null || code === undefined)
        return { error: press };
      keys.push({ micros, code });
    }
    return { keys };
  }

  // Presses as a script, apart by commas (the address's) or by what separator says.
  function FormatKeys(keys, separator = ',') {
    return keys.map((k) => `${FormatSeconds(k.micros)}:${KeyNames[k.code]}`).join(separator);
  }

  // A whole number from 0 to max, from digits alone; null for anything else.
  function WholeNumber(text, max = MaxSafe) {
    if (text === null || !/^\d{1,16}$/.test(text))
      return null;
    const n = Number(text);
    return n <= max ? n : null;
  }

  // The command line of an address: "?1+0" or "?1%200" is "1 0"; null without one.
  function CommandLine(search) {
    const query = search.replace(/^\?/, '').split('&')[0];
    if (query === '' || query.includes('='))
      return null;
    const spaced = query.replace(/\+/g, ' ');
    try {
      return decodeURIComponent(spaced);
    } catch {
      return spaced;  // a stray % stays as it is, and the program says what it thinks of it
    }
  }

  // Everything an address says: { commandLine, seed, keys, tick, slice, rate, paused, lang,
  // problems }, each null (or its default) where the address does not say it or says it wrongly.
  function Read(search) {
    const settings = new URLSearchParams(search.replace(/^\?[^&=]*(&|$)/, ''));
    const problems = [];
    const number = (name, max) => {
      const text = settings.get(name);
      if (text === null)
        return null;
      const n = WholeNumber(text, max);
      if (n === null)
        problems.push(`${name}=${text}`);
      return n;
    };
    let keys = [];
    if (settings.get('keys') !== null) {
      const parsed = ParseKeys(settings.get('keys'));
      if (parsed.error !== undefined)
        problems.push(`keys: ${parsed.error}`);
      else
        keys = parsed.keys;
    }
    const speed = settings.get('speed');
    if (speed !== null && !Rates.includes(speed))
      problems.push(`speed=${speed}`);
    const tick = number('tick');
    return {
      commandLine: CommandLine(search),
      seed: number('seed'),
      keys,
      tick,
      slice: tick === null ? null : number('slice', 1e6),
      rate: Rates.includes(speed) ? speed : '1',
      paused: settings.get('paused') === '1' || tick !== null,
      lang: settings.get('lang') === 'en' ? 'en' : 'ru',
      problems,
    };
  }

  // The address of a moment: the run's command line, seed and keys, the speed, the tick it stands
  // at (and the slice, where it stands at one's start), the lab's conditions, the language.
  function Link(base, moment) {
    const parts = [moment.args.split(/\s+/).filter((a) => a !== '').map(encodeURIComponent).join('+'),
                   `seed=${moment.seed}`];
    if (moment.keys.length > 0)
      parts.push(`keys=${FormatKeys(moment.keys)}`);
    parts.push(`speed=${moment.rate}`, `tick=${moment.tick}`);
    if (moment.slice)
      parts.push(`slice=${moment.slice}`);
    // The lab's conditions (lesson-lab.js), where they are not the original's.
    parts.push(...(moment.conditions || []));
    parts.push(`lang=${moment.lang}`);
    return `${base}?${parts.join('&')}`;
  }

  // The time of day now in hundredths of a second after midnight: the seed of an address without one.
  function SeedNow() {
    const d = new Date();
    return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) * 100 +
           Math.floor(d.getMilliseconds() / 10);
  }

  scope.TasklabAddress = { KeyCodes, KeyNames, Rates, ParseKeys, FormatKeys, FormatSeconds, Read,
                           Link, SeedNow, CommandLine };
})(self);

// The page's words in Russian and English, one language a page (`&lang=en` in the address gives
// English), and whether the device is worked by touch ("коснитесь") or by a mouse ("щёлкните").
// The page's scripts take their texts from here; the static texts of index.html carry a
// data-words key (their content) or data-words-label (their aria-label) and get them at the start.
// What the PC's screen shows is the program's own, in Russian: elements holding it say lang="ru".
'use strict';

(function (scope) {
  const settings = new URLSearchParams(scope.location.search.replace(/^\?[^&]*/, ''));
  const language = settings.get('lang') === 'en' ? 'en' : 'ru';
  // A touch screen is the device's main pointer: a phone, a tablet (a laptop with a touch screen
  // and a mouse keeps the mouse's words).
  const touch = typeof matchMedia === 'function' && matchMedia('(pointer: coarse)').matches;

  // Shown on the dimmed screen and said to screen readers; the keys' names (F1, Esc, Tab, Ctrl)
  // stay as the keyboard writes them.
  const Words = {
    ru: {
      screenLabel: 'Экран программы: 80 колонок, 25 строк',
      hint: touch ? 'коснитесь, чтобы печатать' : 'щёлкните, чтобы печатать',
      focusOn: 'Экран получает клавиши.',
      focusOff: `Экран не получает клавиши: ${touch ? 'коснитесь' : 'щёлкните по'} экрану или ` +
                'перейдите к нему клавишей Tab.',
      keyRowLabel: 'Клавиши ПК',
      keyLabels: {
        F1: 'F1: поток поиска', F2: 'F2: поток вывода', F3: 'F3: бегущая строка', F4: 'F4: часы',
        F5: 'F5: символ', Escape: 'Esc: выход', Digit0: '0: больше время вывода',
        Digit1: '1: меньше время вывода', Digit2: '2: больше время поиска',
        Digit3: '3: меньше время поиска', Digit4: '4: строка быстрее', Digit5: '5: строка медленнее',
        Digit6: '6: символ медленнее', Digit7: '7: символ быстрее',
      },
      commandLine: 'Командная строка программы',
      start: 'Запустить', startAgain: 'Запустить снова', keys: 'клавиши',
      fullScreen: 'Во весь экран', normalSize: 'Обычный размер',
      readScreen: 'Прочитать экран', screenText: 'Текст экрана ПК, 25 строк',
      ended: (code) => `Программа завершилась (код ${code}).`,
      aborted: (what) => `Программа прервана: ${what}`,
      loadFailed: (error) => `Не удалось загрузить программу: ${error}`,
      fontFailed: (error) => `Не удалось загрузить шрифт: ${error}`,
      merged: (seconds) => 'Вкладка была скрыта дольше 10 минут: время ПК сверх этого пропущено, ' +
                           `часы программы отстают на ${seconds} с.`,
      addressProblems: (what) => `В адресе не понято и пропущено: ${what}.`,
      keyTableLabel: 'Клавиши',
      keyTable: `<div role="row"><span role="cell"><kbd>F1</kbd> поток поиска</span>
        <span role="cell"><kbd>F2</kbd> поток вывода</span>
        <span role="cell"><kbd>F3</kbd> бегущая строка</span>
        <span role="cell"><kbd>F4</kbd> часы</span>
        <span role="cell"><kbd>F5</kbd> символ</span></div>
        <div role="row"><span role="cell"><kbd>2</kbd>/<kbd>3</kbd> время поиска +/&minus;</span>
        <span role="cell"><kbd>0</kbd>/<kbd>1</kbd> время вывода +/&minus;</span>
        <span role="cell"><kbd>4</kbd>/<kbd>5</kbd> строка быстрее/медленнее</span>
        <span role="cell"><kbd>7</kbd>/<kbd>6</kbd> символ быстрее/медленнее</span>
        <span role="cell"><kbd>Esc</kbd> выход</span></div>`,
      keyNote: 'Подсказка на экране программы называет 0/1 и 2/3 наоборот («0/1 - +/- время ' +
               'потока поиска, 2/3 - +/- время потока вывода»). Верна эта таблица: ' +
               '<kbd>0</kbd>/<kbd>1</kbd> меняют время потока вывода, <kbd>2</kbd>/<kbd>3</kbd> — ' +
               'потока поиска.',
      help: `Клавиши действуют, пока экран в фокусе (${touch ? 'коснитесь его' : 'щёлкните по нему'} ` +
            'или перейдите к нему клавишей Tab); цифры основного ряда, не цифровой клавиатуры. ' +
            'На кнопках урока F1–F5 и цифры тоже идут программе. Остальные клавиши (F11, F12, ' +
            'Enter, стрелки, сочетания с Ctrl и Alt) остаются браузеру. На сенсорном экране и по ' +
            'кнопке «клавиши» под экраном есть ряд клавиш ПК: нажатие — код нажатия, отпускание — ' +
            'код отпускания, удержание повторяет.',
    },
    en: {
      screenLabel: 'The program\'s screen: 80 columns, 25 rows',
      hint: touch ? 'tap here to type' : 'click here to type',
      focusOn: 'The screen gets the keys.',
      focusOff: `The screen does not get the keys: ${touch ? 'tap' : 'click'} it or move to it ` +
                'with Tab.',
      keyRowLabel: 'The PC\'s keys',
      keyLabels: {
        F1: 'F1: search thread', F2: 'F2: output thread', F3: 'F3: running line', F4: 'F4: clock',
        F5: 'F5: symbol', Escape: 'Esc: end', Digit0: '0: more time for output',
        Digit1: '1: less time for output', Digit2: '2: more time for search',
        Digit3: '3: less time for search', Digit4: '4: line faster', Digit5: '5: line slower',
        Digit6: '6: symbol slower', Digit7: '7: symbol faster',
      },
      commandLine: 'The program\'s command line',
      start: 'Run', startAgain: 'Run again', keys: 'keys',
      fullScreen: 'Full screen', normalSize: 'Normal size',
      readScreen: 'Read the screen', screenText: 'The PC screen\'s text, 25 rows',
      ended: (code) => `The program has ended (code ${code}).`,
      aborted: (what) => `The program was aborted: ${what}`,
      loadFailed: (error) => `The program could not be loaded: ${error}`,
      fontFailed: (error) => `The font could not be loaded: ${error}`,
      merged: (seconds) => 'The tab was hidden for more than 10 minutes: the PC\'s time beyond ' +
                           `that was skipped, and the program's clock is ${seconds} s behind.`,
      addressProblems: (what) => `Not understood in the address, and left out: ${what}.`,
      keyTableLabel: 'Keys',
      keyTable: `<div role="row"><span role="cell"><kbd>F1</kbd> search thread</span>
        <span role="cell"><kbd>F2</kbd> output thread</span>
        <span role="cell"><kbd>F3</kbd> running line</span>
        <span role="cell"><kbd>F4</kbd> clock</span>
        <span role="cell"><kbd>F5</kbd> symbol</span></div>
        <div role="row"><span role="cell"><kbd>2</kbd>/<kbd>3</kbd> search time +/&minus;</span>
        <span role="cell"><kbd>0</kbd>/<kbd>1</kbd> output time +/&minus;</span>
        <span role="cell"><kbd>4</kbd>/<kbd>5</kbd> line faster/slower</span>
        <span role="cell"><kbd>7</kbd>/<kbd>6</kbd> symbol faster/slower</span>
        <span role="cell"><kbd>Esc</kbd> end</span></div>`,
      keyNote: 'The program\'s own help line names 0/1 and 2/3 the other way round (<q lang="ru">0/1 ' +
               '- +/- время потока поиска, 2/3 - +/- время потока вывода</q>). This table is right: ' +
               '<kbd>0</kbd>/<kbd>1</kbd> change the output thread\'s time, <kbd>2</kbd>/<kbd>3</kbd> ' +
               'the search thread\'s.',
      help: `The keys act while the screen has the focus (${touch ? 'tap' : 'click'} it or move to ` +
            'it with Tab); the digits of the main row, not of the keypad. On the lesson\'s buttons ' +
            'F1 to F5 and the digits go to the program too. Every other key (F11, F12, Enter, the ' +
            'arrows, combinations with Ctrl and Alt) stays the browser\'s. On a touch screen, and ' +
            'behind the "keys" button under the screen, a row of the PC\'s keys: a press sends its ' +
            'make code, the release its break code, and a key held down repeats.',
    },
  };
  const W = Words[language];

  // A number with a fixed count of decimals as the language writes it: 2,5 in Russian.
  function Decimal(value, digits) {
    const text = value.toFixed(digits);
    return language === 'ru' ? text.replace('.', ',') : text;
  }

  // The static texts of the page in its language.
  function Apply(root) {
    for (const e of root.querySelectorAll('[data-words]'))
      e.innerHTML = W[e.dataset.words];
    for (const e of root.querySelectorAll('[data-words-label]'))
      e.setAttribute('aria-label', W[e.dataset.wordsLabel]);
    for (const e of root.querySelectorAll('[data-key-label]'))
      e.setAttribute('aria-label', W.keyLabels[e.dataset.keyLabel]);
  }

  if (typeof document !== 'undefined') {
    document.documentElement.lang = language;
    Apply(document);
  }

  scope.TasklabWords = { language, touch, W, Decimal, settings };
})(self);

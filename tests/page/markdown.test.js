// The escaping and Markdown helpers every page builds its markup with, and the editor
// section's Preview toggle.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import * as markdown from '../../ui/desktop/scripts/shell/markdown.js';
import { loadPage } from './support/page.js';

// The pure helpers are called on the module itself; markup is read back through a
// document of its own.
const page = { ...markdown, document: new JSDOM('').window.document };
const EMPTY = '<p class="markdown-empty">Nothing added yet.</p>';

// Each table row: [name, input, expected output].
function runTable(functionName, rows) {
  for (const [name, input, expected] of rows) {
    test(functionName + ': ' + name, () => {
      assert.equal(page[functionName](input), expected);
    });
  }
}

runTable('escapeHtml', [
  ['the five special characters', `&<>"'`, '&amp;&lt;&gt;&quot;&#039;'],
  ['an entity is escaped again, not kept', '&lt;b&gt;', '&amp;lt;b&amp;gt;'],
  ['a script tag', '<script>alert("x")</script>', '&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;'],
  ['an attribute break-out', `" onmouseover='steal()`, '&quot; onmouseover=&#039;steal()'],
  ['other text, line breaks and non-ASCII letters unchanged', 'Zoë\n*x* {{user}}', 'Zoë\n*x* {{user}}'],
  ['a number', 1.5, '1.5'],
  ['a whole number', 150000, '150000'],
]);

runTable('stripHtmlCommentsForDisplay', [
  ['a comment inside a line', 'a<!-- mood: calm -->b', 'ab'],
  ['a comment across lines', 'a<!-- one\ntwo -->b', 'ab'],
  ['each comment ends at the nearest closing mark', '<!-- a -->x<!-- b -->y', 'xy'],
  ['an unclosed comment stays', 'a <!-- open', 'a <!-- open'],
  ['missing text', undefined, ''],
]);

runTable('renderInlineMarkdown', [
  ['plain text', 'just words', 'just words'],
  ['code', 'run `ls` now', 'run <code>ls</code> now'],
  ['two code spans', '`a` and `b`', '<code>a</code> and <code>b</code>'],
  ['empty backticks stay', 'a `` b', 'a `` b'],
  ['strong with asterisks', '**bold**', '<strong>bold</strong>'],
  ['strong with underscores', '__bold__', '<strong>bold</strong>'],
  ['emphasis with asterisks', '*soft*', '<em>soft</em>'],
  ['emphasis with underscores', '_soft_', '<em>soft</em>'],
  ['strong and emphasis side by side', '**a** and *b*', '<strong>a</strong> and <em>b</em>'],
  ['emphasis inside double quotation marks', 'she said "*hello*" twice',
    'she said &quot;<em>hello</em>&quot; twice'],
  ['emphasis inside apostrophes', `'*hello*'`, '&#039;<em>hello</em>&#039;'],
  ['emphasis after a bracket', '(*aside*)', '(<em>aside</em>)'],
  ['asterisks between digits stay', '2*3*4 = 24', '2*3*4 = 24'],
  ['underscores inside a word stay', 'snake_case_name', 'snake_case_name'],
  ['an asterisk right after a letter opens nothing', 'a*b* c', 'a*b* c'],
  ['a non-ASCII letter is not a word character', 'é*x* ü_y_', 'é<em>x</em> ü<em>y</em>'],
  ['three asterisks give emphasis around strong', '***word***', '<em><strong>word</strong></em>'],
  ['emphasis inside code', '`*x*`', '<code><em>x</em></code>'],
  ['a tag is shown as text', '<b>bold</b>', '&lt;b&gt;bold&lt;/b&gt;'],
  ['markup inside emphasis stays text', '*<img src=x onerror=alert(1)>*',
    '<em>&lt;img src=x onerror=alert(1)&gt;</em>'],
  ['markup inside code stays text', '`</code><script>`', '<code>&lt;/code&gt;&lt;script&gt;</code>'],
]);

runTable('renderMarkdown', [
  ['empty text', '', EMPTY],
  ['whitespace only', '  \n\t\n   ', EMPTY],
  ['missing text', undefined, EMPTY],
  ['heading, paragraph and list', '# Title\nline one\nline two\n\n- first\n- second',
    '<h1>Title</h1><p>line one<br>line two</p><ul><li>first</li><li>second</li></ul>'],
  ['four "#" make a level-4 heading', '#### four', '<h4>four</h4>'],
  ['five "#" make a paragraph line', '##### five', '<p>##### five</p>'],
  ['"#" without a blank is a paragraph line', '#tag', '<p>#tag</p>'],
  ['heading text is rendered inline', '## *Two* <i>', '<h2><em>Two</em> &lt;i&gt;</h2>'],
  ['an indented plain line keeps its blanks', '  indented\nnext', '<p>  indented<br>next</p>'],
  ['an indented bullet is still a bullet', '    - item', '<ul><li>item</li></ul>'],
  ['three hyphens with blanks form a bullet', '- - -', '<ul><li>- -</li></ul>'],
  ['three hyphens alone form a rule', '---', '<hr class="markdown-rule">'],
  ['a longer rule', '  ------  ', '<hr class="markdown-rule">'],
  ['three asterisks alone form a paragraph line', '***', '<p>***</p>'],
  ['a rule between paragraphs', 'above\n---\nbelow', '<p>above</p><hr class="markdown-rule"><p>below</p>'],
  ['a list directly below a paragraph', 'intro\n- item', '<p>intro</p><ul><li>item</li></ul>'],
  ['a plain line directly below a list', '- item\nafter', '<ul><li>item</li></ul><p>after</p>'],
  ['all three bullet markers share one list', '- a\n* b\n+ c', '<ul><li>a</li><li>b</li><li>c</li></ul>'],
  ['a blank line splits a list', '- a\n\n- b', '<ul><li>a</li></ul><ul><li>b</li></ul>'],
  ['written numbers are not kept', '7. seven\n3. three', '<ol><li>seven</li><li>three</li></ol>'],
  ['a bullet after a numbered item switches lists', '1. one\n- two',
    '<ol><li>one</li></ol><ul><li>two</li></ul>'],
  ['a decimal number is a paragraph line', '1.5 cups', '<p>1.5 cups</p>'],
  ['each quote line is its own quote', '> one\n>two', '<blockquote>one</blockquote><blockquote>two</blockquote>'],
  ['a quote drops one blank only', '>  two blanks', '<blockquote> two blanks</blockquote>'],
  ['an empty quote', '>', '<blockquote></blockquote>'],
  ['a heading inside a quote stays text', '> # not a heading', '<blockquote># not a heading</blockquote>'],
  ['CR LF and lone CR are line breaks', 'a\r\nb\rc', '<p>a<br>b<br>c</p>'],
  ['a script tag is shown as text', '<script>alert(1)</script>', '<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>'],
  ['markup in every block stays text', '# <h1>\n- <li>\n> <q>\n1. <ol>',
    '<h1>&lt;h1&gt;</h1><ul><li>&lt;li&gt;</li></ul><blockquote>&lt;q&gt;</blockquote><ol><li>&lt;ol&gt;</li></ol>'],
]);

runTable('formatMessageText', [
  ['only a hidden comment', '<!-- mood: calm; trust: 3 -->', EMPTY],
  ['a hidden comment followed by a word', '<!-- mood: calm --> Hello', '<p> Hello</p>'],
  ['a comment spanning lines between paragraphs', 'Before\n<!-- a\nb -->\nAfter', '<p>Before</p><p>After</p>'],
  ['an unclosed comment is shown as text', 'Hi <!-- open', '<p>Hi &lt;!-- open</p>'],
  ['Markdown and a typed tag', '*waves* <b>hi</b>', '<p><em>waves</em> &lt;b&gt;hi&lt;/b&gt;</p>'],
  ['missing text', undefined, EMPTY],
]);

runTable('stripMarkdown', [
  ['a heading line and a bullet line', '# Title\n- item', 'Title item'],
  ['numbered items', '1. first\n2. second', 'first second'],
  ['a quoted bullet loses both markers', '> - quoted bullet', 'quoted bullet'],
  ['a quoted heading keeps its "#"', '> # quoted heading', '# quoted heading'],
  ['five "#" stay', '##### five', '##### five'],
  ['a decimal number stays', '3.5 apples', '3.5 apples'],
  ['inline markers anywhere', '**bold** and _em_ and `code`', 'bold and em and code'],
  ['runs of line feeds become one blank', 'a\n\n\nb', 'a b'],
  ['the result is trimmed', '   spaced out  ', 'spaced out'],
  ['markup is left for the caller to escape', '<b>tag</b>', '<b>tag</b>'],
  ['missing text', undefined, ''],
]);

test('buildMarkdownDetailsSection: trimmed text rendered in an open section', () => {
  assert.equal(page.buildMarkdownDetailsSection('About', '\n  **Hi**\n  ', 'Nothing here.', true),
    '<details class="markdown-section" open><summary>About</summary>'
    + '<div class="markdown-section-content"><p><strong>Hi</strong></p></div></details>');
});

test('buildMarkdownDetailsSection: empty text shows the escaped empty message', () => {
  assert.equal(page.buildMarkdownDetailsSection('<i>"Notes"</i>', '   ', 'No <notes> yet', false),
    '<details class="markdown-section"><summary>&lt;i&gt;&quot;Notes&quot;&lt;/i&gt;</summary>'
    + '<div class="markdown-section-content"><p class="markdown-empty">No &lt;notes&gt; yet</p></div></details>');
});

test('buildMarkdownEditorSection: markup without options', () => {
  assert.equal(page.buildMarkdownEditorSection('Description', 'personaDescription', 'Tall & "kind"', 6, 'Who is <she>?', true),
    '<details class="markdown-editor-section" open>'
    + '<summary><span>Description</span><span class="markdown-hint">Markdown supported</span></summary>'
    + '<div class="markdown-editor-content">'
    + '<textarea id="personaDescription" rows="6" placeholder="Who is &lt;she&gt;?">\nTall &amp; &quot;kind&quot;</textarea>'
    + '<div class="markdown-editor-actions">'
    + '<button type="button" data-page-click="toggleMarkdownPreview" data-page-argument="personaDescription">Preview</button>'
    + '</div>'
    + '<div class="markdown-preview" id="personaDescriptionPreview" hidden></div>'
    + '</div></details>');
});

// Editor options read back through the DOM: [name, options, maxlength, input action, counter id].
const editorOptionRows = [
  ['no options', undefined, null, null, null],
  ['a fractional limit keeps its whole part', { maxLength: 150000.7 }, '150000', null, null],
  ['a zero limit is left out', { maxLength: 0 }, null, null, null],
  ['a limit below 1 is left out', { maxLength: 0.5 }, null, null, null],
  ['a negative limit is left out', { maxLength: -5 }, null, null, null],
  ['an endless limit is left out', { maxLength: Infinity }, null, null, null],
  ['a limit that is not a number is left out', { maxLength: '500' }, null, null, null],
  ['an input action and a counter', { inputAction: 'updatePersonaBudget', counterId: 'personaCounter' },
    null, 'updatePersonaBudget', 'personaCounter'],
  ['an input action is a name, never code', { inputAction: '" onfocus="alert(1)' }, null, '" onfocus="alert(1)', null],
];
for (const [name, options, maxlength, inputAction, counterId] of editorOptionRows) {
  test('buildMarkdownEditorSection options: ' + name, () => {
    const { document } = page;
    document.body.innerHTML = page.buildMarkdownEditorSection('T', 'field', '', 4, '', false, options);
    const textArea = document.getElementById('field');
    assert.equal(textArea.getAttribute('maxlength'), maxlength);
    assert.equal(textArea.getAttribute('data-page-input'), inputAction);
    assert.equal(textArea.getAttribute('oninput'), null);
    assert.equal(textArea.getAttribute('onfocus'), null);
    const counters = document.querySelectorAll('.field-character-counter');
    if (counterId === null) {
      assert.equal(counters.length, 0);
    } else {
      assert.equal(counters.length, 1);
      assert.equal(counters[0].id, counterId);
      assert.equal(counters[0].textContent, '');
      assert.equal(textArea.nextElementSibling, counters[0]);
    }
  });
}

// An editor section on a page whose controls work as in the app.
async function openEditor(fieldId, value) {
  const calls = [];
  const editorPage = await loadPage({ setup(window) { window.alert = (text) => calls.push(text); } });
  const { document } = editorPage;
  const container = document.createElement('section');
  document.body.append(container);
  container.innerHTML = editorPage.buildMarkdownEditorSection('Notes', fieldId, value, 5, 'Write here', true);
  return {
    page: editorPage,
    alerts: calls,
    textArea: container.querySelector('textarea'),
    preview: container.querySelector('.markdown-preview'),
    button: container.querySelector('.markdown-editor-actions button'),
  };
}

test('toggleMarkdownPreview: Preview shows the unsaved text rendered, pressed again returns to it', async () => {
  const editor = await openEditor('scenarioNotes', 'saved');
  assert.equal(editor.preview.hidden, true);
  editor.textArea.value = '# Draft\n*not saved yet*';

  editor.button.click();
  assert.equal(editor.preview.hidden, false);
  assert.equal(editor.textArea.hidden, true);
  assert.equal(editor.preview.innerHTML, '<h1>Draft</h1><p><em>not saved yet</em></p>');
  assert.equal(editor.button.textContent, 'Edit');

  editor.button.click();
  assert.equal(editor.preview.hidden, true);
  assert.equal(editor.textArea.hidden, false);
  assert.equal(editor.textArea.value, '# Draft\n*not saved yet*');
  assert.equal(editor.button.textContent, 'Preview');
});

test('toggleMarkdownPreview: the preview is rebuilt from the text area each time it opens', async () => {
  const editor = await openEditor('notes', 'first');
  editor.button.click();
  editor.button.click();
  editor.textArea.value = 'second';
  editor.button.click();
  assert.equal(editor.preview.innerHTML, '<p>second</p>');
});

test('toggleMarkdownPreview: typed markup is previewed as text', async () => {
  const editor = await openEditor('notes', '');
  editor.textArea.value = '<img src=x onerror="alert(1)"> **hi**';
  editor.button.click();
  assert.equal(editor.preview.querySelector('img'), null);
  assert.equal(editor.preview.textContent, '<img src=x onerror="alert(1)"> hi');
  assert.deepEqual(editor.alerts, []);
});

test('toggleMarkdownPreview: does nothing when the editor is not on the page', async () => {
  const editor = await openEditor('notes', 'kept');
  editor.page.toggleMarkdownPreview('missingField', editor.button);
  assert.equal(editor.button.textContent, 'Preview');
  editor.preview.remove();
  editor.button.click();
  assert.equal(editor.textArea.hidden, false);
  assert.equal(editor.button.textContent, 'Preview');
});

test('buildMarkdownEditorSection: a hostile field id stays an id and the toggle still finds it', async () => {
  for (const fieldId of [`x" onfocus="alert(1)`, `a'); alert(1); ('`, 'b\\"); alert(2); //', 'c\u2028d</script>']) {
    const editor = await openEditor(fieldId, '**v**');
    assert.equal(editor.textArea.id, fieldId);
    assert.equal(editor.preview.id, fieldId + 'Preview');
    assert.equal(editor.textArea.getAttribute('onfocus'), null);
    editor.button.click();
    assert.equal(editor.preview.innerHTML, '<p><strong>v</strong></p>', fieldId);
    assert.deepEqual(editor.alerts, [], fieldId);
  }
});

test('buildMarkdownEditorSection: the text area holds the value exactly, markup and leading blank line included', async () => {
  const value = '\n</textarea><script>alert(1)</script>\r\nend';
  const editor = await openEditor('notes', value);
  assert.equal(editor.textArea.value, value.replace(/\r\n/g, '\n'));
  assert.equal(editor.textArea.parentElement.querySelector('script'), null);
  assert.deepEqual(editor.alerts, []);
});

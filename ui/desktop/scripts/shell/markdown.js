// Every piece of user-written text reaches the page's markup through these helpers.
// Markup is only ever produced here, from escaped text; nothing the user typed can
// become an element, an attribute or code.

const MARKDOWN_EMPTY_TEXT = 'Nothing added yet.';

export function escapeHtml(value) {
  return String(value)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#039;');
}

function markdownSourceText(value) {
  return value === undefined || value === null ? '' : String(value);
}

// Characters keep status lines in hidden comments; they stay stored but are not shown.
/** @internal Exported for its tests. */
export function stripHtmlCommentsForDisplay(value) {
  return markdownSourceText(value).replace(/<!--[\s\S]*?-->/g, '');
}

export function formatMessageText(text) {
  return renderMarkdown(stripHtmlCommentsForDisplay(text));
}

// The patterns run on escaped text, so a quotation mark arrives as "&quot;", whose
// closing semicolon lets an emphasis marker right after it open. Without the u flag
// \w covers only ASCII letters, digits and the underscore.
/** @internal Exported for its tests. */
export function renderInlineMarkdown(line) {
  return escapeHtml(line)
    .replace(/`([^`]+)`/g, '<code>$1</code>')
    .replace(/\*\*([^*]+)\*\*/g, '<strong>$1</strong>')
    .replace(/__([^_]+)__/g, '<strong>$1</strong>')
    .replace(/(^|[^\w*])\*([^*\n]+)\*/g, '$1<em>$2</em>')
    .replace(/(^|[^\w_])_([^_\n]+)_/g, '$1<em>$2</em>');
}

export function renderMarkdown(value) {
  const text = markdownSourceText(value).replace(/\r\n?/g, '\n');
  if (!text.trim()) {
    return '<p class="markdown-empty">' + MARKDOWN_EMPTY_TEXT + '</p>';
  }

  let html = '';
  let paragraphLines = [];
  let openList = '';

  const closeParagraph = function () {
    if (paragraphLines.length) {
      html += '<p>' + paragraphLines.map(renderInlineMarkdown).join('<br>') + '</p>';
    }
    paragraphLines = [];
  };
  const closeList = function () {
    if (openList) html += '</' + openList + '>';
    openList = '';
  };
  const addListItem = function (listTag, itemText) {
    closeParagraph();
    if (openList !== listTag) {
      closeList();
      html += '<' + listTag + '>';
      openList = listTag;
    }
    html += '<li>' + renderInlineMarkdown(itemText) + '</li>';
  };

  text.split('\n').forEach(function (line) {
    const trimmed = line.trim();
    let match;
    if (!trimmed) {
      closeParagraph();
      closeList();
    } else if (/^-{3,}$/.test(trimmed)) {
      closeParagraph();
      closeList();
      html += '<hr class="markdown-rule">';
    } else if ((match = /^(#{1,4})\s+([\s\S]+)$/.exec(trimmed))) {
      closeParagraph();
      closeList();
      const level = match[1].length;
      html += '<h' + level + '>' + renderInlineMarkdown(match[2]) + '</h' + level + '>';
    } else if ((match = /^>\s?([\s\S]*)$/.exec(trimmed))) {
      closeParagraph();
      closeList();
      html += '<blockquote>' + renderInlineMarkdown(match[1]) + '</blockquote>';
    } else if ((match = /^[-*+]\s+([\s\S]+)$/.exec(trimmed))) {
      addListItem('ul', match[1]);
    } else if ((match = /^\d+\.\s+([\s\S]+)$/.exec(trimmed))) {
      addListItem('ol', match[1]);
    } else {
      closeList();
      paragraphLines.push(line);
    }
  });
  closeParagraph();
  closeList();
  return html;
}

// Each pass runs once over the whole text, so a marker that only reaches the start of
// a line through a later pass stays (a quoted heading keeps its "#").
export function stripMarkdown(value) {
  return markdownSourceText(value)
    .replace(/^#{1,4}\s+/gm, '')
    .replace(/^>\s?/gm, '')
    .replace(/^[-*+]\s+/gm, '')
    .replace(/^\d+\.\s+/gm, '')
    .replace(/[*_`]/g, '')
    .replace(/\n+/g, ' ')
    .trim();
}

export function buildMarkdownDetailsSection(title, text, emptyMessage, open) {
  const content = markdownSourceText(text).trim();
  const body = content
    ? renderMarkdown(content)
    : '<p class="markdown-empty">' + escapeHtml(markdownSourceText(emptyMessage)) + '</p>';
  return (
    '<details class="markdown-section"'
    + (open ? ' open' : '')
    + '>'
    + '<summary>'
    + escapeHtml(markdownSourceText(title))
    + '</summary>'
    + '<div class="markdown-section-content">'
    + body
    + '</div>'
    + '</details>'
  );
}

export function buildMarkdownEditorSection(title, fieldId, value, rows, placeholder, open, options) {
  const settings = options || {};
  const id = markdownSourceText(fieldId);
  let textAreaAttributes =
    ' id="'
    + escapeHtml(id)
    + '"'
    + ' rows="'
    + escapeHtml(Number(rows))
    + '"'
    + ' placeholder="'
    + escapeHtml(markdownSourceText(placeholder))
    + '"';
  // A limit whose whole part is 0 would block all typing, so only a real limit is set.
  const maxLength = settings.maxLength;
  if (typeof maxLength === 'number' && Number.isFinite(maxLength) && Math.floor(maxLength) > 0) {
    textAreaAttributes += ' maxlength="' + Math.floor(maxLength) + '"';
  }
  // The input handler is named, never written as code: the page's delegated listener
  // calls the page function of that name with the text area.
  if (settings.inputAction) {
    textAreaAttributes += ' data-page-input="' + escapeHtml(settings.inputAction) + '"';
  }
  const counter = settings.counterId ? '<p class="field-character-counter" id="' + escapeHtml(settings.counterId) + '"></p>' : '';

  return (
    '<details class="markdown-editor-section"'
    + (open ? ' open' : '')
    + '>'
    + '<summary><span>'
    + escapeHtml(markdownSourceText(title))
    + '</span>'
    + '<span class="markdown-hint">Markdown supported</span></summary>'
    + '<div class="markdown-editor-content">'
    // The parser drops one line feed right after the opening tag; this one keeps a
    // value that starts with a blank line intact.
    + '<textarea'
    + textAreaAttributes
    + '>\n'
    + escapeHtml(markdownSourceText(value))
    + '</textarea>'
    + counter
    + '<div class="markdown-editor-actions">'
    // The field id travels as data on the button; the page's delegated listener hands it
    // and the button to toggleMarkdownPreview.
    + '<button type="button" data-page-click="toggleMarkdownPreview" data-page-argument="'
    + escapeHtml(id)
    + '">Preview</button>'
    + '</div>'
    + '<div class="markdown-preview" id="'
    + escapeHtml(id + 'Preview')
    + '" hidden></div>'
    + '</div>'
    + '</details>'
  );
}

export function toggleMarkdownPreview(fieldId, button) {
  const id = markdownSourceText(fieldId);
  const textArea = document.getElementById(id);
  const preview = document.getElementById(id + 'Preview');
  if (!textArea || !preview) return;
  const showEditor = !preview.hidden;
  if (!showEditor) preview.innerHTML = renderMarkdown(textArea.value);
  preview.hidden = showEditor;
  textArea.hidden = !showEditor;
  if (button) button.textContent = showEditor ? 'Preview' : 'Edit';
}

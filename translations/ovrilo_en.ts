<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_TW">
<context>
    <name>Ovrilo</name>
    <message>
        <location filename="../preview/MessagePreview.cpp"/>
        <source>

……（內容過長，以下未顯示）</source>
        <translation>

... (Too long: the rest is not shown)</translation>
    </message>
    <message>
        <location filename="../preview/MessagePreview.cpp"/>
        <source>……（另有 %1 個附件）</source>
        <translation>... (%1 more attachments)</translation>
    </message>
    <message>
        <location filename="../ui/AppInfo.cpp"/>
        <source>
POP3 郵件預覽與清理</source>
        <translation>
POP3 mailbox preview and clean-up</translation>
    </message>
    <message>
        <location filename="../ui/FailureReason.cpp"/>
        <source>伺服器拒絕了使用者名稱或密碼，請檢查是否正確。</source>
        <translation>The server refused the user name or password; check that they are right.</translation>
    </message>
    <message>
        <location filename="../ui/FailureReason.cpp"/>
        <source>伺服器暫時發生問題，請稍後再試。</source>
        <translation>The server has a temporary problem; try again later.</translation>
    </message>
    <message>
        <location filename="../ui/FailureReason.cpp"/>
        <source>伺服器發生持續的問題，請洽詢伺服器的管理員。</source>
        <translation>The server has a lasting problem; ask its administrator.</translation>
    </message>
    <message>
        <location filename="../ui/FailureReason.cpp"/>
        <source>另一個程式正在使用這個信箱，請關閉它，或稍候再試。</source>
        <translation>Another program is using this mailbox; close it, or wait and try again.</translation>
    </message>
    <message>
        <location filename="../ui/FailureReason.cpp"/>
        <source>此伺服器每%1分鐘只允許登入一次，請於%2後再試。</source>
        <translation>This server allows a login only every %1 minutes; try again at %2.</translation>
    </message>
    <message>
        <location filename="../ui/FailureReason.cpp"/>
        <source>此伺服器每分鐘只允許登入一次，請於%1後再試。</source>
        <translation>This server allows a login only once a minute; try again at %1.</translation>
    </message>
    <message>
        <location filename="../ui/FailureReason.cpp"/>
        <source>此伺服器每隔幾分鐘才允許登入一次，請稍後再試。</source>
        <translation>This server allows a login only every few minutes; try again later.</translation>
    </message>
    <message>
        <location filename="../ui/MessageRow.cpp"/>
        <source>(無)</source>
        <translation>(none)</translation>
    </message>
    <message>
        <location filename="../ui/MessageRow.cpp"/>
        <source>大小: %1
日期: %2
寄件人: %3</source>
        <translation>Size: %1
Date: %2
From: %3</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>主旨:</source>
        <translation>Subject:</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>副本:</source>
        <translation>Cc:</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>大小:</source>
        <translation>Size:</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>寄件人:</source>
        <translation>From:</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>收件人:</source>
        <translation>To:</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>日期:</source>
        <translation>Date:</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>無法預覽第 %1 封郵件:
%2</source>
        <translation>Message %1 cannot be previewed:
%2</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>附件:</source>
        <translation>Attachments:</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>預覽郵件</source>
        <translation>Preview</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>預覽郵件 - 第 %1 封</source>
        <translation>Preview - message %1</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>顯示更多(&amp;M)</source>
        <translation>Show &amp;more</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>（以下內容未下載）</source>
        <translation>(The rest was not downloaded)</translation>
    </message>
    <message>
        <location filename="../ui/PreviewWindow.cpp"/>
        <source>（無法讀取這封郵件的內容）</source>
        <translation>(The content of this message cannot be read)</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>主旨</source>
        <translation>Subject</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>主機</source>
        <translation>Host</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>伺服器未確認</source>
        <translation>Not confirmed by the server</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>使用者</source>
        <translation>User</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>共 %1 筆，顯示 %2 筆</source>
        <translation>%1 entries, %2 shown</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>刪除紀錄</source>
        <translation>Deletion record</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>副本</source>
        <translation>Copy</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>原因</source>
        <translation>Reason</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>大小上限(MB):</source>
        <translation>Size limit (MB):</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>寄件人</source>
        <translation>From</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>已刪除</source>
        <translation>Deleted</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>帳號</source>
        <translation>Account</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>搜尋寄件人或主旨</source>
        <translation>Search sender or subject</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>日期</source>
        <translation>Date</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>時間</source>
        <translation>Time</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>未保存：大於 keep-copies 的大小</source>
        <translation>Not kept: larger than the keep-copies size</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>未勾選，手動刪除</source>
        <translation>Unticked by hand</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>狀態</source>
        <translation>Status</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>編號</source>
        <translation>No.</translation>
    </message>
    <message>
        <location filename="../ui/RecordWindow.cpp"/>
        <source>讀取中...</source>
        <translation>Reading...</translation>
    </message>
    <message>
        <location filename="../ui/SessionReview.cpp"/>
        <source>另有%1封郵件因無法保存副本而未刪除</source>
        <translation>%1 more messages were not deleted because their copies could not be kept</translation>
    </message>
    <message>
        <location filename="../ui/SessionReview.cpp"/>
        <source>第%1封郵件未刪除：刪除前無法保存副本（%2）</source>
        <translation>Message %1 was not deleted: its copy could not be kept before deleting (%2)</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>伺服器未確認刪除：依 RFC 1939，標記刪除的%1封郵件並未刪除。</source>
        <translation>The server did not confirm the deletions: under RFC 1939, the messages marked for deletion (%1) were not deleted.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>伺服器未確認刪除：依 RFC 1939，標記刪除的%1封郵件未刪除或未全部刪除。</source>
        <translation>The server did not confirm the deletions: under RFC 1939, the messages marked for deletion (%1) were not deleted, or not all of them.</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>刪除未勾選之郵件(&amp;2)</source>
        <translation>&amp;Delete unchecked messages</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>刪除紀錄(&amp;H)</source>
        <translation>Deletion &amp;record</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>尚未連線</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>帳號管理(&amp;1)</source>
        <translation>&amp;Accounts...</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>復原刪除(&amp;5)</source>
        <translation>&amp;Undo deletions</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>檔案(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>目前共有%1封郵件</source>
        <translation>Messages: %1</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>結束程式(&amp;2)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>結束連線(&amp;3)</source>
        <translation>&amp;End connection</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>請先結束主機連線!</source>
        <translation>End the connection first!</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>連上主機(&amp;1)</source>
        <translation>&amp;Connect...</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>郵件(&amp;L)</source>
        <translation>Mai&amp;l</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>關於(&amp;A)</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>關於作者(&amp;1)</source>
        <translation>About &amp;Ovrilo</translation>
    </message>
    <message>
        <location filename="../ui/Unit1.cpp"/>
        <source>預覽郵件(&amp;4)</source>
        <translation>&amp;Preview message</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>取消(&amp;2)   </source>
        <translation>Ca&amp;ncel</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>密碼 :     </source>
        <translation>Pass:</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>找不到設定檔!</source>
        <translation>Cannot find the account file ovrilo.txt!</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>無主機位址!</source>
        <translation>No host address!</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>無使用者帳號!</source>
        <translation>No user account!</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>無密碼!</source>
        <translation>No password!</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>由指令提供密碼</source>
        <translation>The password comes from a command</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>由瀏覽器登入</source>
        <translation>Sign-in through the browser</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>登入後存入鑰匙圈</source>
        <translation>Stored in the keyring after login</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>等候瀏覽器登入...</source>
        <translation>Waiting for the sign-in in the browser...</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>與%1連線中...</source>
        <translation>Connected to %1</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>與%1連線失敗!</source>
        <translation>Could not connect to %1!</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>請在瀏覽器中登入%1...</source>
        <translation>Sign in to %1 in the browser...</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>讀取鑰匙圈中...</source>
        <translation>Reading the keyring...</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>連上主機(&amp;1)    </source>
        <translation>&amp;Connect</translation>
    </message>
    <message>
        <location filename="../ui/Unit2.cpp"/>
        <source>鑰匙圈無法使用</source>
        <translation>The keyring is not available</translation>
    </message>
    <message>
        <location filename="../ui/Unit3.cpp"/>
        <source>儲存(&amp;S)  </source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <location filename="../ui/Unit3.cpp"/>
        <source>取消(&amp;C)  </source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <location filename="../ui/Unit3.cpp"/>
        <source>帳號管理</source>
        <translation>Accounts</translation>
    </message>
    <message>
        <location filename="../ui/Unit3.cpp"/>
        <source>格式 : 名稱;主機位址;帳號;密碼                           </source>
        <translation>Format: name;host;account;password</translation>
    </message>
</context>
</TS>
